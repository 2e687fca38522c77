/*
 * Builds the about box's fixed layout and wires its three buttons to desktop addresses. Layout
 * sets the window's properties, CreateControls0 adds the labels and buttons and binds each handler
 * by a name string, and the version label swaps its design-time text for the running version when
 * it opens.
 */
#include "windows/AboutBox.h"

#include <string>

#include "rbframework/Controls.h"
#include "rbframework/System.h"
#include "shell/App.h"
#include "windows/WindowSetup.h"

void AboutBox::Layout() {
    SetProperties(WindowSetup::Properties("About...", 264, 295, 0, false));
}

void AboutBox::CreateControls() { CreateControls0(); }

void AboutBox::CreateControls0() {
    using namespace WindowSetup;
    const Font systemBold{"System", 0, true};
    AddPushButton(*this, "PushButton1", {72, 180, 120, 21}, "Email Author", systemBold, false, false)
        ->Action.Bind("AboutBox.PushButton1_Action", this, &AboutBox::PushButton1_Action);
    AddPushButton(*this, "PushButton2", {72, 217, 120, 21}, "Visit Web Site", systemBold, false, false)
        ->Action.Bind("AboutBox.PushButton2_Action", this, &AboutBox::PushButton2_Action);
    // The credits: five lines separated by CR, centred.
    AddStaticText(*this, "StaticText2", {80, 86, 104, 87},
                  std::string("Developed by\r") + VIZORB_AUTHOR_NAME + "\r\rSr. Beta Tester\r" + VIZORB_BETA_TESTER,
                  {"System", 0, false}, 1, true);
    AddStaticText(*this, "StaticText1", {20, 20, 224, 45}, "Vizorb", {"Arial", 24, true}, 1, false);
    AddStaticText(*this, "StaticText3", {64, 60, 56, 20}, "Version:", {"Arial", 12, true}, 2, false);
    // The "1.3.1 UB" text only stands until the label's Open handler replaces it with App's long
    // version.
    AddStaticText(*this, "StaticText4", {131, 60, 79, 20}, "1.3.1 UB", {"Arial", 12, true}, 1, false)
        ->Open.Bind("AboutBox.StaticText4_Open", this, &AboutBox::StaticText4_Open);
    // This is the window's default button, the only one of the three created with isDefault true.
    AddPushButton(*this, "Kagi", {72, 254, 120, 21}, "Support Tarnwell", systemBold, true, false)
        ->Action.Bind("AboutBox.Kagi_Action", this, &AboutBox::Kagi_Action);
}

// The address is "mailto:" followed by the build's author e-mail, handed to the desktop's URL
// opener.
void AboutBox::PushButton1_Action() { rb::ShowURL(std::string("mailto:") + VIZORB_AUTHOR_EMAIL); }

void AboutBox::PushButton2_Action() { rb::ShowURL(std::string("http://") + VIZORB_WEBSITE_HOST); }

void AboutBox::StaticText4_Open() { ControlAs<rb::StaticText>("StaticText4")->SetText(App::Instance()->LongVersion()); }

void AboutBox::Kagi_Action() { rb::ShowURL(VIZORB_ORDER_URL); }

void AboutBox::AddMenuHandlers() {}
