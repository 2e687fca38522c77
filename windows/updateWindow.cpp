/*
 * Runs one update check: Open sends a Get for the manifest through the window's hp socket and
 * closes selfTest's window, and the socket then calls either hp_PageReceived or hp_Error.
 * PageReceived pulls four elements out of the text with returnValue, compares the published
 * version with App's major, minor and bug numbers, and either reports the version current or asks
 * through askUpgrade. Most paths end with Close, whose Event_Close closes the socket.
 */
#include "windows/updateWindow.h"

#include <cstdlib>

#include "rbframework/Controls.h"
#include "rbframework/Dialogs.h"
#include "rbframework/Strings.h"
#include "rbframework/System.h"
#include "shell/App.h"
#include "windows/WindowSetup.h"
#include "windows/selfTest.h"

namespace {

std::string manifestURL() {
    // A set but empty variable falls back to the web site's manifest.
    if (const char* over = std::getenv("VIZORB_UPDATE_URL"); over && *over) return over;
    return std::string("http://") + VIZORB_WEBSITE_HOST + "/Updates/vizorb.xml";
}

std::string websiteURL() { return std::string("http://") + VIZORB_WEBSITE_HOST; }

bool isWebAddress(const std::string& url) {
    return (rb::StrEquals(rb::Mid(url, 1, 7), "http://") && rb::Len(url) > 7) ||
           (rb::StrEquals(rb::Mid(url, 1, 8), "https://") && rb::Len(url) > 8);
}

}  // namespace

void updateWindow::Layout() {
    SetProperties(WindowSetup::Properties("Update", 300, 120, 1, true));
}

void updateWindow::CreateControls() { CreateControls0(); }

void updateWindow::CreateControls0() {
    using namespace WindowSetup;
    AddStaticText(*this, "StaticText1", {20, 19, 266, 20}, "Checking for updates...", {"Arial", 12, false}, 0, false);

    AddControl("ProgressBar1", rb::New<rb::ProgressBar>());
    {
        auto c = ControlAs<rb::ProgressBar>("ProgressBar1");
        c->SetBox(20, 46, 260, 12);
        c->SetValue(0);
        c->SetMaximum(100);
    }

    AddControl("hp", rb::New<hp>());
    {
        auto c = ControlAs<hp>("hp");
        c->Address = "";
        c->Port = 0;
        c->Yield = false;
        c->PageReceived.Bind("updateWindow.hp_PageReceived", this, &updateWindow::hp_PageReceived);
        c->Error.Bind("updateWindow.hp_Error", this, &updateWindow::hp_Error);
    }

    AddPushButton(*this, "PushButton1", {208, 80, 72, 20}, "Cancel", {"System", 0, false}, true, true)
        ->Action.Bind("updateWindow.PushButton1_Action", this, &updateWindow::PushButton1_Action);
}

void updateWindow::hp_PageReceived(std::string /*url*/, std::int32_t /*httpStatus*/,
                                   rb::Ref<rb::InternetHeaders> /*headers*/, std::string content) {
    // An empty reply closes the window with no message and no beep.
    if (rb::StrEquals(content, "")) {
        Close();
        return;
    }
    std::string version = returnValue(content, "CurrentVersion");
    std::string description = returnValue(content, "Description");
    bool free = rb::StrEquals(returnValue(content, "Free"), "Yes");
    std::string url = returnValue(content, "DownloadURLOSX");

    ControlAs<rb::ProgressBar>("ProgressBar1")->SetVisible(false);

    auto app = App::Instance();
    // All three dot-separated fields must equal the running version: "1.3.1" against major 1,
    // minor 3, bug 1 is current, and any other value goes to askUpgrade.
    bool current = rb::Val(rb::NthField(version, ".", 1)) == static_cast<double>(app->MajorVersion()) &&
                   rb::Val(rb::NthField(version, ".", 2)) == static_cast<double>(app->MinorVersion()) &&
                   rb::Val(rb::NthField(version, ".", 3)) == static_cast<double>(app->BugVersion());
    if (current) {
        auto label = ControlAs<rb::StaticText>("StaticText1");
        label->SetText("This version is current.");
        label->Refresh(true);
        // A check started with automaticCheck set stays silent when nothing is new.
        if (!automaticCheck) rb::MsgBox("You are using the current version. No update is available.");
        Close();
    } else {
        askUpgrade(version, description, url, free);
    }
}

void updateWindow::hp_Error(std::int32_t code) {
    rb::Beep();
    std::string message = "There was a communication error ";
    message += "with the website. Please try ";
    message += "again later. (Code: ";
    // rb::Str gives the code as text, so code 5 ends the message with "(Code: 5)".
    message += rb::Str(code);
    message += ")";
    rb::MsgBox(message);
    Close();
}

void updateWindow::PushButton1_Action() { Close(); }

void updateWindow::AddMenuHandlers() {}

void updateWindow::Event_Open() {
    // The maximum set at layout is 100; it is set to 0 here just before the request is sent.
    ControlAs<rb::ProgressBar>("ProgressBar1")->SetMaximum(0);
    ControlAs<hp>("hp")->Get(manifestURL());
    selfTest::Instance()->Close();
}

void updateWindow::Event_Close() { ControlAs<hp>("hp")->Close(); }

std::string updateWindow::startTag(const std::string& name) { return "<" + name + ">"; }

std::string updateWindow::endTag(const std::string& name) { return "</" + name + ">"; }

void updateWindow::askUpgrade(const std::string& version, const std::string& description, const std::string& url,
                              bool free) {
    auto d = rb::New<rb::MessageDialog>();
    d->Title = "New version available!";
    std::string message = "Version ";
    message += version;
    message += " is now available. ";
    message += "(You are using version ";
    message += App::Instance()->ShortVersion();
    message += ".) ";
    message += free ? "This is a free upgrade. " : "This is a paid upgrade. ";
    message += "Would you like to automatically download ";
    message += free ? "this update (using your web browser)?" : "the trial version (using your web browser)?";
    d->Message = message;
    d->Explanation = description;
    d->CancelButton->Visible = true;
    d->AlternateActionButton->Caption = "Go to Website";
    d->AlternateActionButton->Visible = true;
    d->Icon = rb::MessageDialog::kIconQuestion;

    // Cancel and the download button close the window; Go to Website opens the site and leaves the
    // window open, and any other returned button does nothing.
    rb::Ref<rb::MessageDialogButton> answer = d->ShowModal();
    if (answer == d->CancelButton) {
        Close();
    } else if (answer == d->ActionButton) {
        // Only a web address from the manifest goes to the desktop.
        if (isWebAddress(url)) rb::ShowURL(url);
        else rb::MsgBox("The download address of this update is not a web address, so it was not opened.");
        Close();
    } else if (answer == d->AlternateActionButton) {
        rb::ShowURL(websiteURL());
    }
}

std::string updateWindow::returnValue(const std::string& text, const std::string& name) {
    std::int32_t p = rb::InStr(0, text, startTag(name));
    // Without its start tag the element is missing, whatever follows.
    if (p == 0) return "";
    // Positions are 1-based: for "<Free>Yes</Free>", p = 1, q = 1 + 6 = 7, the end tag is found at
    // r = 10, and Mid takes r - q = 3 characters, "Yes".
    std::int32_t q = p + rb::Len(startTag(name));
    // The end tag is searched for from q, so one that comes before the start tag is ignored.
    std::int32_t r = rb::InStr(q, text, endTag(name));
    if (r == 0) return "";
    return rb::Mid(text, q, r - q);
}
