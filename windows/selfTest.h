// The version window: the running program's long version and the button
// that starts an update check.
#pragma once

#include "rbframework/Window.h"

class selfTest : public rb::Window {
public:
    void Layout() override;
    void CreateControls() override;
    void CreateControls0();
    void StaticText2_Open();
    void PushButton1_Action();
    void AddMenuHandlers() override;

    static rb::Ref<selfTest> Instance() { return rb::Instance<selfTest>(); }
};
