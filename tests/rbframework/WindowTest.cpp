#include <gtest/gtest.h>

#include "rbframework/Application.h"
#include "rbframework/Controls.h"
#include "rbframework/Runtime.h"
#include "rbframework/Thread.h"
#include "rbframework/Window.h"

using namespace rb;

namespace {

class Probe : public Window {
public:
    static Ref<Probe> Instance() { return rb::Instance<Probe>(); }
    std::vector<std::string> log;
    Window* seenInOpen = nullptr;
    void Layout() override {
        log.push_back("Layout");
        WindowProperties p;
        p.Title = "Probe";
        p.Width = 175;
        p.Height = 90;
        SetProperties(p);
    }
    void CreateControls() override {
        log.push_back("CreateControls");
        AddControl("A", New<RadioButton>());
        AddControl("B", New<RadioButton>());
        ControlAs<RadioButton>("A")->SetValue(true);  // before binding: no handler runs
        ControlAs<RadioButton>("A")->Action.Bind("Probe.A_Action", this, &Probe::A_Action);
        ControlAs<RadioButton>("B")->Action.Bind("Probe.B_Action", this, &Probe::B_Action);
    }
    void AddMenuHandlers() override { log.push_back("AddMenuHandlers"); }
    void Event_Open() override {
        log.push_back("Open");
        seenInOpen = Probe::Instance().get();
    }
    void Event_Moved() override { log.push_back("Moved " + Str(Left()) + "," + Str(Top())); }
    void A_Action() { log.push_back("A"); }
    void B_Action() { log.push_back("B"); }
};

}  // namespace

TEST(Window, AccessorCreatesOnceAndOpenSeesTheWindowBeingCreated) {
    auto w = Probe::Instance();
    EXPECT_EQ(w->seenInOpen, w.get());
    EXPECT_EQ(w->log, (std::vector<std::string>{"Layout", "CreateControls", "AddMenuHandlers", "Open"}));
    EXPECT_EQ(Probe::Instance().get(), w.get());
    w->Close();
    w->Close();  // harmless
    auto again = Probe::Instance();
    EXPECT_NE(again.get(), w.get());
    again->Close();
}

TEST(Window, RadioButtonsFormAGroupAndSettingTrueAlwaysRaisesAction) {
    auto w = Probe::Instance();
    auto a = w->ControlAs<RadioButton>("A");
    auto b = w->ControlAs<RadioButton>("B");
    w->log.clear();
    a->SetValue(true);  // already True: Action all the same
    b->SetValue(true);
    EXPECT_FALSE(a->Value());
    EXPECT_TRUE(b->Value());
    b->Click();  // a click on the selected one changes nothing
    EXPECT_EQ(w->log, (std::vector<std::string>{"A", "B"}));
    w->Close();
}

TEST(Window, MovesInCodeRaiseNoMovedButUserMovesDo) {
    auto w = Probe::Instance();
    w->log.clear();
    w->SetTop(50);
    w->SetLeft(10);
    w->Show();
    Delay(0.05);
    EXPECT_EQ(w->Top(), 50);
    EXPECT_EQ(w->Left(), 10);
    w->SimulateUserMove(120, 80);
    EXPECT_EQ(w->log, std::vector<std::string>{"Moved 120,80"});
    w->Close();
}

TEST(Window, ControlLookupByMissingNameIsNilAndItsUseThrows) {
    auto w = Probe::Instance();
    EXPECT_FALSE(w->FindControl("Nope"));
    EXPECT_THROW(w->ControlAs<PushButton>("Nope")->Push(), NilObjectException);
    EXPECT_THROW(w->ControlAs<PushButton>("A")->Push(), NilObjectException);  // wrong class
    w->Close();
}

TEST(Guard, ReportsAndSwallowsWhatLeavesAHandler) {
    int before = ReportedExceptionCount();
    Guard("Test.Handler", [] { Ref<PushButton> none; none->Push(); });
    EXPECT_EQ(ReportedExceptionCount(), before + 1);
}
