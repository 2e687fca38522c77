/*
 * Holds the control panel: a Hide/Show button, a shrink triangle, a magnification combo box,
 * Circle and Rect radio buttons, and a thread that builds the lens. CreateControls0 adds each
 * control by name and binds its events to Window1 methods, and the handlers later fetch the
 * controls by those same names. Changing the shape, pressing Show or restoring the window rebuilds
 * the lens by killing Thread1 and running it again, so NewOverlay runs inside the thread's run
 * rather than inside the click. Moving the panel stores its position and saves the settings at
 * once, and closing it quits the program.
 */
#include "shell/Window1.h"

#include "overlay/MagnifyOverlay.h"
#include "rbframework/Application.h"
#include "rbframework/Controls.h"
#include "rbframework/Strings.h"
#include "shell/App.h"
#include "shell/Module1.h"
#include "windows/WindowSetup.h"

rb::Ref<Window1> Window1::Instance() { return rb::Instance<Window1>(); }

// The 175 and 90 here match the expanded size that DisclosureTriangle1_Action restores.
void Window1::Layout() { SetProperties(WindowSetup::Properties("Vz", 175, 90, 0, true)); }

void Window1::CreateControls() { CreateControls0(); }

void Window1::CreateControls0() {
    const std::string font = "System";

    WindowSetup::AddPushButton(*this, "PushButton1", {20, 25, 60, 20}, "Hide", {font, 0, true}, false, false);
    ControlAs<rb::PushButton>("PushButton1")->Action.Bind("Window1.PushButton1_Action", this,
                                                          &Window1::PushButton1_Action);

    AddControl("DisclosureTriangle1", rb::New<rb::DisclosureTriangle>());
    {
        auto c = ControlAs<rb::DisclosureTriangle>("DisclosureTriangle1");
        c->SetBox(7, 1, 18, 18);
        c->SetValue(true);
        c->Facing = 0;
        c->AcceptFocus = false;
        ControlAs<rb::DisclosureTriangle>("DisclosureTriangle1")
            ->Action.Bind("Window1.DisclosureTriangle1_Action", this, &Window1::DisclosureTriangle1_Action);
    }

    WindowSetup::AddStaticText(*this, "StaticText1", {25, 1, 55, 20}, "Shrink", {font, 0, true}, 0, false);

    AddControl("ComboBox1", rb::New<rb::ComboBox>());
    {
        auto c = ControlAs<rb::ComboBox>("ComboBox1");
        c->SetBox(10, 55, 80, 20);
        // The choices are separated by carriage returns; list index 0 is Slight, matching MagIndex
        // 0.
        c->SetInitialValue("Slight\rMedium\rLarger\rLargest");
        c->SetListIndex(0);
        c->AutoComplete = false;
        c->UseFocusRing = true;
        c->SetFont(font, 0, false);
        ControlAs<rb::ComboBox>("ComboBox1")->TextChanged.Bind("Window1.ComboBox1_TextChanged", this,
                                                               &Window1::ComboBox1_TextChanged);
    }

    AddControl("GroupBox1", rb::New<rb::GroupBox>());
    {
        auto c = ControlAs<rb::GroupBox>("GroupBox1");
        c->SetBox(96, 3, 70, 75);
        c->SetCaption("Shape");
        c->SetFont(font, 0, true);
    }

    AddControl("Circle", rb::New<rb::RadioButton>());
    {
        auto c = ControlAs<rb::RadioButton>("Circle");
        c->SetBox(98, 25, 64, 20);
        c->SetCaption("Circle");
        c->InitialParent = "GroupBox1";
        c->SetValue(true);
        c->SetFont(font, 0, true);
        ControlAs<rb::RadioButton>("Circle")->Action.Bind("Window1.Circle_Action", this, &Window1::Circle_Action);
    }

    AddControl("Rect", rb::New<rb::RadioButton>());
    {
        auto c = ControlAs<rb::RadioButton>("Rect");
        c->SetBox(98, 47, 64, 20);
        c->SetCaption("Rect");
        c->InitialParent = "GroupBox1";
        c->SetValue(false);
        c->SetFont(font, 0, true);
        ControlAs<rb::RadioButton>("Rect")->Action.Bind("Window1.Rect_Action", this, &Window1::Rect_Action);
    }

    AddControl("Thread1", rb::New<Window1::Thread1>());
    {
        auto t = ControlAs<Window1::Thread1>("Thread1");
        t->SetWindow(rb::RefTo<rb::Window>(this));
        t->Priority = 5;
        t->StackSize = 0;
        t->HandlerName = "Window1.Thread1_Run";
        ControlAs<Window1::Thread1>("Thread1")->RunEvent.Bind("Window1.Thread1_Run", this, &Window1::Thread1_Run);
    }
}

void Window1::closeLens() {
    // Before the first lens exists there is nothing to close.
    if (Module1::Overlay) Module1::Overlay->Close();
}

void Window1::rebuildLens() {
    // Kill comes first because Run leaves an already scheduled or waiting run as it is, and that
    // run would not pick up the new shape.
    ControlAs<rb::Thread>("Thread1")->Kill();
    ControlAs<rb::Thread>("Thread1")->Run();
}

void Window1::PushButton1_Action() {
    auto button = ControlAs<rb::PushButton>("PushButton1");
    // The caption holds the lens state: Hide means a lens is meant to be on screen.
    if (rb::StrEquals(button->Caption(), "Hide")) {
        button->SetCaption("Show");
        closeLens();
        // Kill also drops a run that is scheduled but not yet started, so no lens is built after
        // Hide.
        ControlAs<rb::Thread>("Thread1")->Kill();
    } else {
        button->SetCaption("Hide");
        closeLens();
        rebuildLens();
    }
}

void Window1::DisclosureTriangle1_Action() {
    // Exactly 90 means expanded; any other height, such as the shrunk 22, expands back to 175 by
    // 90.
    if (Height() == 90) {
        ControlAs<rb::StaticText>("StaticText1")->SetText("Expand");
        SetHeight(22);
        SetWidth(100);
    } else {
        ControlAs<rb::StaticText>("StaticText1")->SetText("Shrink");
        SetHeight(90);
        SetWidth(175);
    }
}

void Window1::ComboBox1_TextChanged() { Module1::S1 = ControlAs<rb::ComboBox>("ComboBox1")->Text(); }

// The thread's run calls NewOverlay, which reads Module1::Shape, so the shape must be set before
// rebuildLens.
void Window1::Circle_Action() {
    Module1::Shape = "Circle";
    rebuildLens();
}

void Window1::Rect_Action() {
    Module1::Shape = "Rect";
    rebuildLens();
}

// Bound as Thread1's Run event in CreateControls0.
void Window1::Thread1_Run() { App::Instance()->NewOverlay(); }

void Window1::AddMenuHandlers() {}

// Closing the panel quits the whole program with status 0.
void Window1::Event_Close() { rb::Quit(0); }

void Window1::Event_Moved() {
    // This event fires only for moves by the user or the window manager, so the SetTop and SetLeft
    // calls in App::Event_Open do not trigger a save.
    Module1::WindowTop = Top();
    Module1::WindowLeft = Left();
    App::Instance()->savePlist();
}

// Shape and MagIndex come from getPlist, which App::Event_Open runs before its first
// Window1::Instance call creates this window. Window1::Instance() here returns this same window,
// since it counts as the instance from the moment it exists.
void Window1::Event_Open() {
    if (rb::StrEquals(Module1::Shape, "Circle"))
        Window1::Instance()->ControlAs<rb::RadioButton>("Circle")->SetValue(true);
    else
        Window1::Instance()->ControlAs<rb::RadioButton>("Rect")->SetValue(true);
    // readSettings sets MagIndex only to values 0 to 3, which matches the four list entries.
    ControlAs<rb::ComboBox>("ComboBox1")->SetListIndex(Module1::MagIndex);
}

void Window1::Event_Restore() {
    if (rb::StrEquals(ControlAs<rb::PushButton>("PushButton1")->Caption(), "Show")) {
        closeLens();
        rebuildLens();
    }
}
