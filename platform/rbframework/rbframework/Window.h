// Windows. Each window class has one implicit instance (Instance<W>()):
// the open window of that class, or a new one, which counts as the
// instance from the moment it exists. Top, Left, Width and Height are the
// content area's screen position and size.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "rbframework/Object.h"
#include "rbframework/Strings.h"

namespace rb {

class Control;
struct WindowImpl;

struct WindowProperties {
    std::string Title;
    std::int32_t Width = 300;
    std::int32_t Height = 300;
    std::int32_t Frame = 0;  // 0 document window, 1 movable modal dialog
    std::int32_t Placement = 0;
    bool Visible = true;
    bool CloseButton = true;
    bool MinimizeButton = true;
    bool MaximizeButton = false;
    bool Resizeable = false;
    std::int32_t MinWidth = 64;
    std::int32_t MinHeight = 64;
    std::int32_t MaxWidth = 32000;
    std::int32_t MaxHeight = 32000;
    bool FullScreen = false;
    bool MenuBarVisible = true;
    bool LiveResize = false;
    bool Composite = false;
    bool HasBackColor = false;
    Color BackColor = 0xFFFFFF;
    std::string BalloonHelp;
    std::int32_t MacProcId = 0;
};

class Window : public Object {
public:
    Window();
    ~Window() override;

    // Construction: registers the window as its class's instance, then
    // Layout, CreateControls, AddMenuHandlers, the controls' Open events and
    // the window's Open event, in this order.
    void Construct();

    // Construction steps and window events; a class implements those it needs.
    virtual void Layout() {}
    virtual void CreateControls() {}
    virtual void AddMenuHandlers() {}
    virtual void Event_Open() {}
    virtual void Event_Close() {}
    virtual void Event_Moved() {}     // moved by the user or the window manager, never by code
    virtual void Event_Restore() {}   // brought back from being minimised

    void SetProperties(const WindowProperties& p);
    const WindowProperties& Properties() const { return props_; }

    std::string Title() const { return props_.Title; }
    void SetTitle(const std::string& t);
    std::int32_t Top() const;
    std::int32_t Left() const;
    std::int32_t Width() const { return props_.Width; }
    std::int32_t Height() const { return props_.Height; }
    void SetTop(std::int32_t v);
    void SetLeft(std::int32_t v);
    void SetWidth(std::int32_t v);
    void SetHeight(std::int32_t v);

    void Show();
    // Shows the window modally and returns when it has closed; events flow meanwhile.
    void ShowModal();
    // Closes the window: raises Close, takes it off the screen and out of
    // reach of its class's accessor. A second Close does nothing.
    void Close();
    bool IsOpen() const { return open_; }
    bool IsShown() const;
    void Minimize();
    void Restore();

    // Controls, found by name.
    void AddControl(const std::string& name, const Ref<Object>& control);
    Ref<Object> FindControl(const std::string& name) const;
    template <class C>
    Ref<C> ControlAs(const std::string& name) const {
        return Cast<C>(FindControl(name));
    }
    const std::vector<std::string>& ControlNames() const { return controlOrder_; }

    // For tests and the framework: simulate the desktop.
    void SimulateUserMove(std::int32_t left, std::int32_t top);
    void SimulateCloseBox();

    WindowImpl& impl() { return *d_; }
    void ReleaseControls();

    // The open windows, front to back order not guaranteed.
    static std::vector<Ref<Window>> OpenWindows();
    static Ref<Window> FindOpen(std::type_index type);

    // Raised by the platform side.
    void NotifyMoved();
    void NotifyRestored();
    void NotifyCloseRequest();

private:
    friend struct WindowImpl;
    std::unique_ptr<WindowImpl> d_;
    WindowProperties props_;
    std::map<std::string, Ref<Object>> controls_;
    std::vector<std::string> controlOrder_;
    bool open_ = false;
    bool constructed_ = false;
};

// The implicit instance of window class W: the open one, or a new one
// (constructed, with its Open event raised) that counts as the instance
// from the moment it exists.
template <class W>
Ref<W> Instance() {
    if (auto w = Window::FindOpen(std::type_index(typeid(W)))) return Cast<W>(w);
    auto w = New<W>();
    w->Construct();
    return w;
}

}  // namespace rb
