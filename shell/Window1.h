// The control panel "Vz": hides and shows the lens, switches its shape,
// chooses the magnification, folds itself, and remembers its place.
#pragma once

#include <cstdint>

#include "rbframework/Object.h"
#include "rbframework/Window.h"
#include "shell/MyThread.h"

class Window1 : public rb::Window {
public:
    // The thread placed on the panel among its controls; each run builds a lens.
    class Thread1 : public MyThread {
    public:
        Thread1() { Constructor(); }
        // Glue by which the framework treats the thread as a control of a window.
        void SetWindow(const rb::Ref<rb::Window>& w) { ownerWindow_ = w; }
        rb::Ref<rb::Window> Window() const { return ownerWindow_; }
        std::int32_t Index() const { return index_; }
        void SetIndex(std::int32_t i) { index_ = i; }
        void Constructor() {}

    private:
        std::int32_t index_ = 0;
        rb::Ref<rb::Window> ownerWindow_;
    };

    void Layout() override;
    void CreateControls() override;
    void CreateControls0();
    void PushButton1_Action();
    void DisclosureTriangle1_Action();
    void ComboBox1_TextChanged();
    void Circle_Action();
    void Rect_Action();
    void Thread1_Run();
    void AddMenuHandlers() override;
    void Event_Close() override;
    void Event_Moved() override;
    void Event_Open() override;
    void Event_Restore() override;

    // The panel: the open one, or a new one.
    static rb::Ref<Window1> Instance();

private:
    void closeLens();
    void rebuildLens();
};
