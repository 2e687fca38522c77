// The surface's set-up, properties and the translation of the window's
// mouse events into window coordinates.
#include <stdexcept>

#include "SurfaceFixture.h"
#include "rbframework/Strings.h"
#include "rbframework/System.h"

namespace testing_overlay {
namespace {

using Calls = std::vector<std::string>;

// The window raises its events through its own class, as the desktop does.
OverlayWindowZolt& Window(Surface& s) { return s; }

// Init creates and shows the window, takes its context and clears the whole 450 by 150 area. It
// then sets the pen colour, then the transparency, then width 1, and finally writes the size back
// to the window.
TEST_F(SurfaceTest, InitMakesTheWindowAndSetsTheDrawingDefaults) {
    surface->Init(300, 350, 450, 150, nullptr);
    // ForeColor comes before Transparency: in a fresh program its alpha is 0.
    EXPECT_EQ(log, Calls({"Create(300,350,450,150)", "InstallEventHandler", "Show", "Context",
                          "ClearRect(0,0,450,150)", "SetRGBFillColor(0,0,0,0)", "SetRGBStrokeColor(0,0,0,0)",
                          "SetRGBFillColor(0,0,0,1)", "SetRGBStrokeColor(0,0,0,1)", "SetLineWidth(1)",
                          "Width=450", "Height=150"}));
    EXPECT_EQ(surface->myContext, context);
    EXPECT_EQ(surface->TextFont(), "Helvetica");
    EXPECT_EQ(surface->TextSize(), 12);
    EXPECT_EQ(surface->LineWidth(), 1);
    EXPECT_EQ(surface->ForeColor(), 0);
    EXPECT_EQ(surface->Transparency(), 255);
    EXPECT_FALSE(surface->Moveable);
}

// A non-zero Create result costs one beep, and Init still runs through to its last step, setting
// the height. Without a context the log stops at the Context call, because the first use of the
// context raises.
TEST_F(SurfaceTest, InitBeepsWhenNoWindowCanBeMadeAndGoesOn) {
    surface->createResult = 1;
    const int beeps = rb::BeepCount();
    surface->Init(300, 300, 300, 300, nullptr);
    EXPECT_EQ(rb::BeepCount(), beeps + 1);
    EXPECT_EQ(log.back(), "Height=300");

    // And without a context it fails at the first use of it.
    SetUp();
    surface->context = nullptr;
    EXPECT_THROW(surface->Init(300, 300, 300, 300, nullptr), rb::NilObjectException);
    EXPECT_EQ(log, Calls({"Create(300,300,300,300)", "InstallEventHandler", "Show", "Context"}));
}

TEST_F(SurfaceTest, ColourReachesTheContextWithTheSharedTransparency) {
    Open(300, 300);
    surface->SetTransparency(128);
    log.clear();
    surface->SetForeColor(rb::RGB(200, 0, 0));
    // Each channel is sent as its byte / 255 and the alpha as Transparency / 255, both as floats.
    const std::string red = Num(static_cast<float>(200 / 255.0)), half = Num(static_cast<float>(128 / 255.0));
    EXPECT_EQ(log, Calls({"SetRGBFillColor(" + red + ",0,0," + half + ")",
                          "SetRGBStrokeColor(" + red + ",0,0," + half + ")"}));

    // The top byte plays no part.
    log.clear();
    surface->SetForeColor(static_cast<rb::Color>(0x7F0000FF));
    EXPECT_EQ(log.front(), "SetRGBFillColor(0,0,1," + half + ")");
    EXPECT_EQ(surface->ForeColor(), 0x7F0000FF);

    // Transparency is not range-checked, and is one value for every surface.
    log.clear();
    // The alpha 300 / 255 is above 1 and still reaches the context.
    surface->SetTransparency(300);
    EXPECT_EQ(log.front(), "SetRGBFillColor(0,0,1," + Num(static_cast<float>(300 / 255.0)) + ")");
    EXPECT_EQ(Module1::MyTransparency, 300);
    // A fresh Surface reads the transparency another surface set, because the value lives in
    // Module1::MyTransparency.
    Surface other;
    EXPECT_EQ(other.Transparency(), 300);
}

class MouseTest : public SurfaceTest {
protected:
    // Every mouse test starts with the window at left 300, top 300, so screen x 412 becomes window
    // x 112.
    void SetUp() override {
        SurfaceTest::SetUp();
        Open(300, 300);
    }
};

TEST_F(MouseTest, PressIsRaisedInWindowCoordinatesAndAnswersMoveable) {
    // Screen (412,455) less the window's (300,300) gives (112,155). The claimed press sets
    // MouseClicked and answers Moveable, which is false here.
    EXPECT_FALSE(Window(*surface).Event_MouseDown(412.0f, 455.0f, 1, 2, 3));
    EXPECT_EQ(log, Calls({"MouseDown(112,155,1,2,3)"}));
    EXPECT_TRUE(Module1::MouseClicked);

    // Declined, the press still answers Moveable.
    surface->takeClick = false;
    surface->Moveable = true;
    EXPECT_TRUE(Window(*surface).Event_MouseDown(412.0f, 455.0f, 1, 0, 0));
    EXPECT_FALSE(Module1::MouseClicked);
}

TEST_F(MouseTest, FractionsAreCutTowardZero) {
    // 412.9 - 300 = 112.9 becomes 112, and 298.5 - 300 = -1.5 becomes -1.
    Window(*surface).Event_MouseDown(412.9f, 455.5f, 0, 0, 0);
    Window(*surface).Event_MouseDown(299.5f, 299.75f, 0, 0, 0);  // -0.5 and -0.25 give 0
    Window(*surface).Event_MouseDown(298.5f, 300.0f, 0, 0, 0);
    EXPECT_EQ(log, Calls({"MouseDown(112,155,0,0,0)", "MouseDown(0,0,0,0,0)", "MouseDown(-1,0,0,0,0)"}));
}

TEST_F(MouseTest, ReleaseAndDragFollowOnlyAClaimedPress) {
    surface->takeClick = false;
    Window(*surface).Event_MouseDown(400, 400, 1, 0, 0);
    log.clear();
    // After a declined press, drag and release return false and raise nothing.
    EXPECT_FALSE(Window(*surface).Event_MouseDragged(410, 410, 1, 10, 10, 0));
    EXPECT_FALSE(Window(*surface).Event_MouseUp(410, 410, 1, 0, 0));
    EXPECT_TRUE(log.empty());

    surface->takeClick = true;
    Window(*surface).Event_MouseDown(400, 400, 1, 0, 0);
    // MouseDrag gets the converted point with the first and last integer arguments; the two deltas
    // are not passed on.
    Window(*surface).Event_MouseDragged(410, 420, 5, 10, 10, 6);
    Window(*surface).Event_MouseUp(410, 420, 1, 2, 3);
    EXPECT_EQ(log, Calls({"MouseDown(100,100,1,0,0)", "MouseDrag(110,120,5,6)", "MouseUp(110,120,1,2,3)"}));
    EXPECT_TRUE(Module1::MouseClicked);  // kept until the next press
}

TEST_F(MouseTest, AClassThatDoesNotHandleThePressClaimsNothing) {
    FakeOverlayWindow<EasyOverlayWindow> plain;
    plain.log = &log;
    plain.context = context;
    plain.Init(300, 300, 300, 300, nullptr);
    plain.Moveable = true;
    Module1::MouseClicked = true;
    // The base class's handler claims nothing, so the press answers Moveable (true) and clears
    // MouseClicked.
    EXPECT_TRUE(static_cast<OverlayWindowZolt&>(plain).Event_MouseDown(400, 400, 1, 0, 0));
    EXPECT_FALSE(Module1::MouseClicked);
}

TEST_F(MouseTest, DragMovesAMoveableWindowTopFirstThenRaisesDragAction) {
    surface->Moveable = true;
    Window(*surface).Event_MouseDown(412.0f, 455.0f, 1, 0, 0);
    log.clear();
    // Deltas (3,-2) move the window to left 303, top 298, with top set first. WindowDragAction
    // gets the new position, and the pointer converts to (415 - 303, 453 - 298) = (112,155).
    EXPECT_FALSE(Window(*surface).Event_MouseDragged(415.0f, 453.0f, 1, 3.0f, -2.0f, 0));
    // The pointer is converted against the window's new position.
    EXPECT_EQ(log, Calls({"Top=298", "Left=303", "WindowDragAction(303,298)", "MouseDrag(112,155,1,0)"}));
}

TEST_F(MouseTest, StillDragSetsThePositionAgainWithoutDragAction) {
    surface->Moveable = true;
    Window(*surface).Event_MouseDown(412.0f, 455.0f, 1, 0, 0);
    log.clear();
    // With zero deltas, top and left are written again unchanged, and no WindowDragAction is
    // raised.
    Window(*surface).Event_MouseDragged(412.0f, 455.0f, 1, 0.0f, 0.0f, 0);
    EXPECT_EQ(log, Calls({"Top=300", "Left=300", "MouseDrag(112,155,1,0)"}));
}

TEST_F(MouseTest, AWindowThatIsNotMoveableStaysWhereItIs) {
    Window(*surface).Event_MouseDown(412.0f, 455.0f, 1, 0, 0);
    log.clear();
    // The deltas are ignored and the point converts against (300,300): 415 - 300 = 115.
    Window(*surface).Event_MouseDragged(415.0f, 453.0f, 1, 3.0f, -2.0f, 0);
    EXPECT_EQ(log, Calls({"MouseDrag(115,153,1,0)"}));
    EXPECT_EQ(surface->Left(), 300);
    EXPECT_EQ(surface->Top(), 300);
}

TEST_F(MouseTest, MovesAreRaisedWithTheFirstInteger) {
    // MouseMove gets (305 - 300, 310 - 300) and the integer 7; the deltas are dropped.
    EXPECT_FALSE(Window(*surface).Event_MouseMoved(305.0f, 310.0f, 7, 1.0f, 1.0f));
    EXPECT_EQ(log, Calls({"MouseMove(5,10,7)"}));
}

TEST_F(MouseTest, AnErrorInTheSubclassHandlerPassesOut) {
    struct Failing : Surface {
        using Surface::Event_MouseDown;
        bool Event_MouseDown(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
            throw std::runtime_error("handler failed");
        }
    } failing;
    failing.context = context;
    Module1::MouseClicked = true;
    // The throw leaves MouseClicked true, as it was set before the press.
    EXPECT_THROW(static_cast<OverlayWindowZolt&>(failing).Event_MouseDown(1, 1, 0, 0, 0), std::runtime_error);
    EXPECT_TRUE(Module1::MouseClicked);
}

}  // namespace
}  // namespace testing_overlay
