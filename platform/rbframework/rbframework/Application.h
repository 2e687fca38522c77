// The application object and its event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "rbframework/Menu.h"
#include "rbframework/Object.h"

namespace rb {

class Application : public Object {
public:
    Application();
    ~Application() override;

    // Events: Open once when the event loop starts, Close once at quit.
    virtual void Event_Open() {}
    virtual void Event_Close() {}

    Ref<rb::MenuBar> MenuBar() const { return menuBar_; }
    void SetMenuBar(const Ref<rb::MenuBar>& bar);

    // Binds the menu item of this Name to a handler that returns a Boolean.
    void AddMenuHandler(const std::string& itemName, std::function<bool()> handler);
    bool HasMenuHandler(const std::string& itemName) const;
    // Chooses the item of this Name, as the user would: runs its handler
    // (reported, not thrown, when it fails); false when nothing is bound.
    bool ChooseMenuItem(const std::string& itemName);

    // Version numbers and strings of the build.
    std::int32_t MajorVersion() const;
    std::int32_t MinorVersion() const;
    std::int32_t BugVersion() const;
    std::string ShortVersion() const;
    std::string LongVersion() const;

    // The registered application object.
    static Ref<Application> Current();
    static void Register(const Ref<Application>& app);
    static void Unregister();

private:
    Ref<rb::MenuBar> menuBar_;
    std::map<std::string, std::function<bool()>> handlers_;
};

// Runs the event loop until Quit: raises the application's Open when the
// loop starts. Returns the code given to Quit.
int RunEventLoop();
// Raises the application's Close once (not again from within Close) and
// ends the event loop with this exit code; a non-zero code given while
// closing replaces a zero one.
void Quit(int code = 0);
bool Quitting();

// Window lists, released at shutdown.
void ReleaseWindowLists();

}  // namespace rb
