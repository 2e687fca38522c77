// The plug-in host: loads the program's plug-ins from its own plug-in folder,
// hands each its look-up function, records the functions they register by
// declaration text, and binds them by exact text.
#pragma once

#include <cstdint>
#include <string>

#include "rbframework/Object.h"
#include "rbframework/Picture.h"

namespace rb {

// Loads every plug-in of PluginFolder() (the Screenshot plug-in), once.
void LoadPlugins();
// Loads the plug-in at an absolute path (a relative one is refused): a
// regular file holding a whole shared library, whose REALPluginMain is a
// function. Anything else (a missing file, a FIFO, a file cut short, a
// REALPluginMain that is data) is left alone and reported once, in one
// line, on standard error; the functions it would have registered are then
// not reported again when bound.
void LoadPluginFile(const std::string& absolutePath);

// A plug-in function bound by its exact declaration text, taking integers and
// answering a picture. Calling an unbound one yields nil.
class PluginPictureFunction {
public:
    PluginPictureFunction() = default;
    // Binds now; reports once on standard error when no plug-in registered
    // the declaration.
    explicit PluginPictureFunction(const std::string& declaration);

    bool IsBound() const;

    // Each form calls only a function declared with that many integers; any
    // other call yields nil. The picture is the caller's.
    Ref<Picture> operator()() const;
    Ref<Picture> operator()(std::int32_t a) const;
    Ref<Picture> operator()(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) const;
    Ref<Picture> operator()(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e,
                            std::int32_t f) const;

private:
    template <class... Ints>
    Ref<Picture> Call(Ints... args) const;

    std::string declaration_;
    void (*function_)() = nullptr;
    int arity_ = -1;
};

}  // namespace rb
