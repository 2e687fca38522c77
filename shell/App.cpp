#include "shell/App.h"

#include <functional>
#include <iostream>

#include "overlay/MagnifyOverlay.h"
#include "rbframework/Files.h"
#include "rbframework/Strings.h"
#include "shell/Module1.h"
#include "shell/Window1.h"
#include "windows/AboutBox.h"
#include "windows/Help.h"
#include "windows/selfTest.h"

namespace {

const char* const kSettingsFileName = "vizorb2.plist";
// The lines of a new settings file.
const char* const kDefaultLines[] = {"50", "10", "Slight", "Circle"};

// Set while this run leaves the settings file as it found it: a file it could
// not read, or no preferences folder at all.
bool leaveSettingsFile = false;
// Set once this run has said that it cannot use the settings file: the user
// hears of it once, not on every move of the panel.
bool settingsFileReported = false;
// Whether the last save failed; a quit after a failed save ends in failure.
bool lastSaveFailed = false;

void reportOnce(const std::string& line) {
    if (settingsFileReported) return;
    settingsFileReported = true;
    std::cerr << "vizorb: " << line << "\n";
}

// Reads lines 1 to 4 into the globals. False when line 1 or line 4 is empty:
// the file then gets the defaults.
bool readSettings(const std::function<std::string()>& readLine) {
    std::string line = readLine();
    if (rb::StrEquals(line, "")) return false;
    Module1::WindowTop = rb::ToInt32(rb::Val(line));
    Module1::WindowLeft = rb::ToInt32(rb::Val(readLine()));
    line = readLine();
    if (rb::StrEquals(line, "Slight")) Module1::MagIndex = 0;
    else if (rb::StrEquals(line, "Medium")) Module1::MagIndex = 1;
    else if (rb::StrEquals(line, "Larger")) Module1::MagIndex = 2;
    else if (rb::StrEquals(line, "Largest")) Module1::MagIndex = 3;
    line = readLine();
    if (rb::StrEquals(line, "")) return false;
    if (rb::StrEquals(line, "Circle")) Module1::Shape = "Circle";
    else if (rb::StrEquals(line, "Rect")) Module1::Shape = "Rect";
    return true;
}

// A run that cannot use its settings file reads the default lines as if
// they came from it, says so in one line, and, when the file must be left
// alone, saves nothing.
void startOnDefaults(const std::string& why, bool leaveFile) {
    leaveSettingsFile = leaveFile;
    reportOnce(why + "; starting on the default settings" + (leaveFile ? ", which will not be saved" : ""));
    std::size_t next = 0;
    readSettings([&] { return std::string(kDefaultLines[next++]); });
}

// The menu commands show their window, the open one or a new one, here.
void showAtMenuPlace(const rb::Ref<rb::Window>& w) {
    w->SetTop(70);
    w->SetLeft(20);
    w->Show();
}

}  // namespace

rb::Ref<App> App::Instance() { return rb::Cast<App>(rb::Application::Current()); }

void App::Event_Open() {
    getPlist();
    // The first reference creates the panel (its Open has run) before Top is set.
    Window1::Instance()->SetTop(Module1::WindowTop);
    Window1::Instance()->SetLeft(Module1::WindowLeft);
    Window1::Instance()->Show();
}

void App::Event_Close() {
    savePlist();
    rb::Quit(lastSaveFailed ? 1 : 0);
}

bool App::About_Action() {
    showAtMenuPlace(AboutBox::Instance());
    return false;
}

bool App::CheckforUpdateCheckNow_Action() {
    showAtMenuPlace(selfTest::Instance());
    return false;
}

bool App::HelpShow_Action() {
    showAtMenuPlace(Help::Instance());
    return false;
}

void App::NewOverlay() {
    const auto isCircle = [] { return rb::StrEquals(Module1::Shape, "Circle"); };
    const auto isRect = [] { return rb::StrEquals(Module1::Shape, "Rect"); };

    Module1::Overlay = rb::New<MagnifyOverlay>();
    if (isCircle()) Module1::Overlay->Init(300, 300, 300, 300, nullptr);
    else Module1::Overlay->Init(300, 350, 450, 150, nullptr);
    Module1::Overlay->Moveable = true;
    Module1::Overlay->SetIgnoreClicks(false);
    if (isCircle()) Module1::Overlay->doIt(300, 300);
    else if (isRect()) Module1::Overlay->doIt(300, 350);

    // The prompt over the first picture.
    Module1::Overlay->SetForeColor(rb::RGB(230, 230, 230));
    Module1::Overlay->SetTransparency(255);
    if (isCircle()) Module1::Overlay->FillOval(10, 10, 280, 280);
    else if (isRect()) Module1::Overlay->FillRect(10, 11, 430, 130);
    Module1::Overlay->SetTransparency(255);
    Module1::MyTransparency = 255;
    Module1::Overlay->SetTextSize(30);
    Module1::Overlay->SetForeColor(rb::RGB(0, 0, 255));
    if (isCircle()) Module1::Overlay->DrawString("Drag Me over Area", 26, 132);
    else if (isRect()) Module1::Overlay->DrawString("Drag Me over Area", 95, 58);
    Module1::Overlay->DrawWindow();
}

void App::getPlist() {
    leaveSettingsFile = false;
    settingsFileReported = false;
    lastSaveFailed = false;
    rb::Ref<rb::FolderItem> prefs = rb::PreferencesFolder();
    if (!prefs) {
        startOnDefaults("no preferences folder ($XDG_CONFIG_HOME or $HOME/.config)", true);
        return;
    }
    rb::Ref<rb::FolderItem> item = prefs->Child(kSettingsFileName);
    // The defaults are written at most once per read: a folder that takes the
    // write but does not give the file back must not keep us here.
    bool defaultsWritten = false;
    for (;;) {
        if (item->Exists()) {
            rb::Ref<rb::TextInputStream> in = item->OpenAsTextFile();
            if (!in) {
                // A pipe, a device, a folder or a file we may not read: the
                // user's file is not ours to replace.
                startOnDefaults("cannot read the settings file " + item->Path() + ": " + item->LastErrorText(), true);
                return;
            }
            const bool complete = readSettings([&] { return in->ReadLine(); });
            in->Close();
            if (complete) return;
        }
        if (defaultsWritten) {
            startOnDefaults("the settings file " + item->Path() + " does not read back", false);
            return;
        }
        defaultsWritten = true;
        rb::Ref<rb::TextOutputStream> out = item->CreateTextFile();
        if (out) {
            for (const char* line : kDefaultLines) out->WriteLine(line);
        }
        if (!out || !out->Close()) {
            const std::string why = out ? out->LastErrorText() : item->LastErrorText();
            // Nothing is lost yet: the next save tries again, and only the
            // last one decides how the quit ends.
            startOnDefaults("cannot write the settings file " + item->Path() + ": " + why, false);
            return;
        }
    }
}

void App::savePlist() {
    // A run that could not read the settings file leaves it as it is.
    if (leaveSettingsFile) return;
    rb::Ref<rb::FolderItem> prefs = rb::PreferencesFolder();
    if (!prefs) {
        lastSaveFailed = true;
        reportOnce("cannot save the settings: no preferences folder ($XDG_CONFIG_HOME or $HOME/.config)");
        return;
    }
    rb::Ref<rb::FolderItem> item = prefs->Child(kSettingsFileName);
    // The new file replaces the old one only once it is complete.
    rb::Ref<rb::TextOutputStream> out = item->CreateTextFile();
    if (out) {
        out->WriteLine(rb::Str(Module1::WindowTop));
        out->WriteLine(rb::Str(Module1::WindowLeft));
        out->WriteLine(Module1::S1);
        out->WriteLine(Module1::Shape);
    }
    lastSaveFailed = !out || !out->Close();
    if (lastSaveFailed)
        reportOnce("cannot save the settings file " + item->Path() + ": " +
                   (out ? out->LastErrorText() : item->LastErrorText()));
}
