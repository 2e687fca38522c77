// Events of controls, bound by name to a handler of the window that owns
// them. Raising an event runs its handler inside the framework's boundary:
// an exception that leaves the handler is reported, and the caller goes on.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "rbframework/Runtime.h"

namespace rb {

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    void Bind(std::string handlerName, Handler handler) {
        name_ = std::move(handlerName);
        handler_ = std::move(handler);
    }
    // Binds a method of an object that lives in a Ref (a window): the object
    // is kept alive while the handler runs, and a destroyed one is skipped.
    template <class W>
    void Bind(std::string handlerName, W* object, void (W::*method)(Args...)) {
        std::weak_ptr<W> weak = std::static_pointer_cast<W>(object->shared_from_this());
        Bind(std::move(handlerName), [weak, method](Args... args) {
            if (auto strong = weak.lock()) ((*strong).*method)(args...);
        });
    }
    void Unbind() { handler_ = nullptr; }
    bool IsBound() const { return static_cast<bool>(handler_); }
    const std::string& HandlerName() const { return name_; }

    void Raise(Args... args) const {
        if (!handler_) return;
        Handler h = handler_;  // the handler may rebind or destroy us
        Guard(name_.c_str(), [&] { h(args...); });
    }

private:
    std::string name_;
    Handler handler_;
};

}  // namespace rb
