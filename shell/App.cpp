#include "shell/App.h"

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
    rb::Quit(0);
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
    rb::Ref<rb::FolderItem> item = rb::PreferencesFolder()->Child(kSettingsFileName);
    // The defaults are written at most once per read: a folder that takes the
    // write but does not give the file back must not keep us here.
    bool defaultsWritten = false;
    for (;;) {
        if (item->Exists()) {
            rb::Ref<rb::TextInputStream> in = item->OpenAsTextFile();
            std::string line = in->ReadLine();
            if (!rb::StrEquals(line, "")) {
                Module1::WindowTop = rb::ToInt32(rb::Val(line));
                Module1::WindowLeft = rb::ToInt32(rb::Val(in->ReadLine()));
                line = in->ReadLine();
                if (rb::StrEquals(line, "Slight")) Module1::MagIndex = 0;
                else if (rb::StrEquals(line, "Medium")) Module1::MagIndex = 1;
                else if (rb::StrEquals(line, "Larger")) Module1::MagIndex = 2;
                else if (rb::StrEquals(line, "Largest")) Module1::MagIndex = 3;
                line = in->ReadLine();
                if (!rb::StrEquals(line, "")) {
                    if (rb::StrEquals(line, "Circle")) Module1::Shape = "Circle";
                    else if (rb::StrEquals(line, "Rect")) Module1::Shape = "Rect";
                    in->Close();
                    return;
                }
            }
            in->Close();
        }
        if (defaultsWritten) return;
        defaultsWritten = true;
        rb::Ref<rb::TextOutputStream> out = item->CreateTextFile();
        if (!out) {
            std::cerr << "vizorb: cannot write the settings file " << item->Path() << "\n";
            return;
        }
        out->WriteLine("50");
        out->WriteLine("10");
        out->WriteLine("Slight");
        out->WriteLine("Circle");
        if (!out->Close()) {
            std::cerr << "vizorb: cannot write the settings file " << item->Path() << "\n";
            return;
        }
    }
}

void App::savePlist() {
    rb::Ref<rb::FolderItem> item = rb::PreferencesFolder()->Child(kSettingsFileName);
    // The new file replaces the old one only once it is complete.
    rb::Ref<rb::TextOutputStream> out = item->CreateTextFile();
    out->WriteLine(rb::Str(Module1::WindowTop));
    out->WriteLine(rb::Str(Module1::WindowLeft));
    out->WriteLine(Module1::S1);
    out->WriteLine(Module1::Shape);
    if (!out->Close()) std::cerr << "vizorb: cannot save the settings file " << item->Path() << "\n";
}
