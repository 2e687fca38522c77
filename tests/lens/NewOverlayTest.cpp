// The lens builder: App::NewOverlay on a real lens (offscreen), and its runs
// on the panel's thread.
#include <memory>

#include "LensFixture.h"

namespace testing_lens {
namespace {

using testing_overlay::Num;
using testing_overlay::RecordingContext;

// Fill and stroke colour as the context receives them.
Calls Colour(int r, int g, int b, int alpha) {
    const auto n = [](int v) { return Num(static_cast<float>(v / 255.0)); };
    const std::string args = n(r) + "," + n(g) + "," + n(b) + "," + n(alpha);
    return {"SetRGBFillColor(" + args + ")", "SetRGBStrokeColor(" + args + ")"};
}

// An ellipse around (cx, cy), context coordinates, stroked or filled.
Calls Ellipse(const std::string& centre, const std::string& radii, const std::string& paint) {
    return {"BeginPath",        "SaveGState",  "TranslateCTM(" + centre + ")", "ScaleCTM(" + radii + ")",
            "MoveToPoint(1,0)", "AddArc(0,0,1,0,6.2831855,0)", "ClosePath", "RestoreGState", paint};
}

class NewOverlayTest : public LensTest {};

TEST_F(NewOverlayTest, BuildsTheLensTakesTheFirstCaptureAndPaintsThePromptOverIt) {
    struct Case {
        const char* shape;
        std::int32_t left, top, width, height;
        Calls capture;
        Calls afterCapture;  // what reaches the lens's context from the capture on
    };
    // From the capture on, the context is a recording one; the transparency is
    // lowered there to show that the prompt sets it back to opaque.
    const int low = 100;
    const Case cases[] = {
        {"Circle", 300, 300, 300, 300, {CaptureEntry(385, 385, 125, 125)},
         Join({{"DrawPicture(300x300,-10,10,300,300)", "SetLineWidth(10)"},
               Colour(200, 0, 0, low),
               Ellipse("150,150", "145,145", "StrokePath"),
               {"Flush"},
               // the grey disc, opaque
               Colour(230, 230, 230, low),
               Colour(230, 230, 230, 255),
               Ellipse("150,150", "140,140", "FillPath"),
               Colour(230, 230, 230, 255),
               // the text, 30 pixels, blue, its top at window (26, 132)
               Colour(0, 0, 255, 255),
               {"SelectFont(Helvetica,30,1)", "ShowTextAtPoint(Drag Me over Area,26,138)", "Flush"}})},
        {"Rect", 300, 350, 450, 150, {CaptureEntry(407, 380, 225, 80)},
         Join({{"DrawPicture(450x150,-10,10,450,150)", "SetLineWidth(10)"},
               Colour(200, 0, 0, low),
               {"StrokeRect(5,5,440,140)", "Flush"},
               Colour(230, 230, 230, low),
               Colour(230, 230, 230, 255),
               {"FillRect(10,9,430,130)"},
               Colour(230, 230, 230, 255),
               Colour(0, 0, 255, 255),
               {"SelectFont(Helvetica,30,1)", "ShowTextAtPoint(Drag Me over Area,95,62)", "Flush"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        Module1::Shape = c.shape;
        capture.calls.clear();
        std::vector<std::string> log;
        auto recording = rb::New<RecordingContext>(&log);
        rb::Ref<MagnifyOverlay> atCapture;
        capture.onCall = [&] {
            atCapture = Module1::Overlay;
            // Made, placed and movable before its first capture.
            EXPECT_EQ(atCapture->Left(), c.left);
            EXPECT_EQ(atCapture->Top(), c.top);
            EXPECT_EQ(atCapture->Width(), c.width);
            EXPECT_EQ(atCapture->Height(), c.height);
            EXPECT_TRUE(atCapture->Moveable);
            Module1::Overlay->myContext = recording;
            Module1::MyTransparency = low;
        };

        App::Instance()->NewOverlay();

        EXPECT_EQ(capture.Entries(), c.capture);
        ASSERT_TRUE(Module1::Overlay);
        EXPECT_EQ(Module1::Overlay, atCapture);
        EXPECT_EQ(log, c.afterCapture);
        EXPECT_EQ(Module1::MyTransparency, 255);
        EXPECT_EQ(Module1::Overlay->TextSize(), 30);
        EXPECT_EQ(Module1::Overlay->ForeColor(), rb::RGB(0, 0, 255));
        EXPECT_TRUE(Module1::Overlay->Context());  // a window, shown
        Module1::Overlay.reset();                  // before the log it records into goes
    }
}

TEST_F(NewOverlayTest, AnotherShapeWordGetsAMovableRectangleWithoutCaptureOrPrompt) {
    Module1::Shape = "Triangle";
    Module1::MyTransparency = 10;
    App::Instance()->NewOverlay();
    ASSERT_TRUE(Module1::Overlay);
    EXPECT_EQ(Module1::Overlay->Left(), 300);
    EXPECT_EQ(Module1::Overlay->Top(), 350);
    EXPECT_EQ(Module1::Overlay->Width(), 450);
    EXPECT_EQ(Module1::Overlay->Height(), 150);
    EXPECT_TRUE(Module1::Overlay->Moveable);
    EXPECT_TRUE(capture.calls.empty());
    EXPECT_EQ(Module1::MyTransparency, 255);
    EXPECT_EQ(Module1::Overlay->TextSize(), 30);
    EXPECT_EQ(Module1::Overlay->ForeColor(), rb::RGB(0, 0, 255));
}

TEST_F(NewOverlayTest, ARebuildKillsARunWaitingInItsPauseAndItsLensStaysUntilReplaced) {
    Module1::Shape = "Circle";
    panel->Circle_Action();
    // The run starts, makes its lens and pauses before the capture.
    rb::Delay(0.03);
    ASSERT_TRUE(Thread()->IsRunning());
    ASSERT_TRUE(Module1::Overlay);
    EXPECT_TRUE(capture.calls.empty());
    std::weak_ptr<MagnifyOverlay> first = Module1::Overlay.shared();
    MagnifyOverlay* firstRaw = Module1::Overlay.get();

    Radio("Rect")->Click();  // shape "Rect", then kill and run
    EXPECT_EQ(Module1::Shape, "Rect");
    // The killed run is unwound: what it held is let go, its lens stays stored.
    EXPECT_EQ(Module1::Overlay.get(), firstRaw);
    EXPECT_EQ(Module1::Overlay.use_count(), 1);
    EXPECT_TRUE(Module1::Overlay->Context());

    ASSERT_TRUE(WaitForBuild());
    EXPECT_TRUE(first.expired());  // replaced and released
    ASSERT_TRUE(Module1::Overlay);
    EXPECT_EQ(Module1::Overlay->Width(), 450);
    EXPECT_EQ(Module1::Overlay->Height(), 150);
    // Only the new run captured.
    EXPECT_EQ(capture.Entries(), Calls({CaptureEntry(407, 380, 225, 80)}));
    EXPECT_EQ(Reported(), 0);
}

TEST_F(NewOverlayTest, KillingAnIdleThreadIsHarmlessAndAKilledStartNeverRuns) {
    Thread()->Kill();
    Thread()->Kill();
    EXPECT_FALSE(Thread()->IsRunning());

    // A start killed before the loop gets to it builds nothing.
    Thread()->Run();
    Thread()->Kill();
    rb::Delay(0.2);
    EXPECT_FALSE(Module1::Overlay);

    // The next start runs in full.
    Thread()->Run();
    ASSERT_TRUE(WaitForBuild());
    ASSERT_TRUE(Module1::Overlay);
    EXPECT_EQ(Module1::Overlay->Width(), 300);
    EXPECT_EQ(capture.Entries(), Calls({CaptureEntry(385, 385, 125, 125)}));
    EXPECT_EQ(Module1::MyTransparency, 255);
    EXPECT_EQ(Reported(), 0);
}

}  // namespace
}  // namespace testing_lens
