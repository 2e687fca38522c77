// The help window: a fixed help text in one read-only, scrolling field.
#pragma once

#include "rbframework/Window.h"

class Help : public rb::Window {
public:
    void Layout() override;
    void CreateControls() override;
    void CreateControls0();
    void AddMenuHandlers() override;

    static rb::Ref<Help> Instance() { return rb::Instance<Help>(); }
};
