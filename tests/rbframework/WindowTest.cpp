#include <gtest/gtest.h>

#include <limits>
#include <utility>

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

// The offscreen platform keeps a window's frame (2 pixels wide) on the
// screen's left and top edges: it moves windows placed beyond them a little,
// as a window manager may, and reports that as a move.
constexpr int kPlatformNudge = 2;

TEST(Window, PositionsBeyondWhatXAddressesAreClampedNeverWrapped) {
    const std::int32_t max = std::numeric_limits<std::int32_t>::max(), min = std::numeric_limits<std::int32_t>::min();
    auto w = Probe::Instance();
    w->Show();
    Delay(0.02);
    for (auto [left, top] : {std::pair{max, max}, {min, min}, {max, min}, {min, max}}) {
        SCOPED_TRACE(Str(left) + "," + Str(top));
        w->SetTop(top);
        w->SetLeft(left);
        Delay(0.02);
        // The content lies just below the clamped menu bar's strip at worst.
        EXPECT_NEAR(w->Top(), top > 0 ? 32767 : -32768, 40);
        EXPECT_NEAR(w->Left(), left > 0 ? 32767 : -32768, kPlatformNudge);
    }
    w->SimulateUserMove(min, max);
    EXPECT_EQ(w->log.back(), "Moved -32768,32767");
    w->Close();
}

TEST(Window, AWindowPlacedOutOfReachOpensAtTheDefaultPlace) {
    // The offscreen platform has one 800 x 800 screen at (0, 0); the probe is
    // 175 x 90 below its menu bar.
    struct Case {
        std::int32_t left, top;
        bool kept;
    };
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const Case cases[] = {
        {-170, 200, true},  {-175, 200, false}, {795, 200, true},  {800, 200, false}, {100, 1, true},
        {100, 0, false},    {100, 800, true},   {100, 830, false}, {100, max, false}, {-5000, -5000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(c.left) + "," + Str(c.top));
        auto w = Probe::Instance();
        w->log.clear();
        w->SetTop(c.top);
        w->SetLeft(c.left);
        w->Show();
        Delay(0.05);
        if (c.kept) {
            EXPECT_NEAR(w->Left(), c.left, kPlatformNudge);
            EXPECT_NEAR(w->Top(), c.top, kPlatformNudge);
        } else {
            EXPECT_EQ(w->Left(), 10);
            EXPECT_EQ(w->Top(), 50);
            EXPECT_TRUE(w->log.empty());  // not a move of the user's
        }
        w->Close();
    }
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

namespace {

// A window whose thread control holds the window, as a thread placed on a
// window does: the two keep each other alive.
class Holder : public Window {
public:
    class Held : public Thread {
    public:
        Ref<Window> owner;
    };
    void Layout() override {
        WindowProperties p;
        p.Title = "Holder";
        SetProperties(p);
    }
    void CreateControls() override {
        auto t = New<Held>();
        t->owner = RefTo<Window>(this);
        AddControl("Thread1", t);
    }
};

}  // namespace

TEST(Window, TheShutdownLetsGoOfWindowsClosedByTheUserAndOfOpenOnes) {
    std::weak_ptr<Window> closed, open, plain;
    {
        auto a = Instance<Holder>();
        a->SimulateCloseBox();  // the user closes it; nothing else holds it
        closed = a.shared();
        auto b = Instance<Holder>();
        open = b.shared();
        auto c = Probe::Instance();
        c->Close();
        plain = c.shared();
    }
    EXPECT_TRUE(plain.expired()) << "a closed window without such controls goes at once";
    ASSERT_FALSE(closed.expired());
    ASSERT_FALSE(open.expired());
    ReleaseWindowLists();
    EXPECT_TRUE(closed.expired());
    EXPECT_TRUE(open.expired());
}
