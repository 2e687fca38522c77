/*
 * Shows the running version and starts an update check. The version label is replaced by App's
 * long version when it opens, and the button opens the update window modally, whose own Open
 * closes this window and sends the request.
 */
#include "windows/selfTest.h"

#include "rbframework/Controls.h"
#include "shell/App.h"
#include "windows/WindowSetup.h"
#include "windows/updateWindow.h"

void selfTest::Layout() {
    SetProperties(WindowSetup::Properties("Self Test", 212, 102, 0, false));
}

void selfTest::CreateControls() { CreateControls0(); }

void selfTest::CreateControls0() {
    using namespace WindowSetup;
    AddStaticText(*this, "StaticText1", {36, 19, 67, 20}, "Version:", {"System", 0, true}, 2, false);
    AddStaticText(*this, "StaticText2", {109, 19, 87, 20}, "1.2.0 UB", {"System", 0, false}, 0, false)
        ->Open.Bind("selfTest.StaticText2_Open", this, &selfTest::StaticText2_Open);
    AddPushButton(*this, "PushButton1", {28, 61, 157, 21}, "Check for Updates", {"System", 0, true}, true, false)
        ->Action.Bind("selfTest.PushButton1_Action", this, &selfTest::PushButton1_Action);
}

void selfTest::StaticText2_Open() { ControlAs<rb::StaticText>("StaticText2")->SetText(App::Instance()->LongVersion()); }

void selfTest::PushButton1_Action() {
    // The update window's Open starts the request and closes this window.
    updateWindow::Instance()->ShowModal();
    // Runs after ShowModal returns; the update window's Open has already asked this window to
    // close by then.
    selfTest::Instance()->Close();
}

void selfTest::AddMenuHandlers() {}
