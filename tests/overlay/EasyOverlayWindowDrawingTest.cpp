// The surface's drawing operations: what each hands the context, in window
// coordinates flipped with the window's present height.
#include <climits>
#include <functional>

#include "SurfaceFixture.h"
#include "rbframework/Picture.h"
#include "rbframework/Strings.h"

namespace testing_overlay {
namespace {

using Calls = std::vector<std::string>;

const Calls kUnitCircle = {"SaveGState", "TranslateCTM(150,150)", "ScaleCTM(145,145)", "MoveToPoint(1,0)",
                           "AddArc(0,0,1,0,6.2831855,0)", "ClosePath", "RestoreGState"};

Calls Oval(const std::string& translate, const std::string& scale, const std::string& paint) {
    return {"BeginPath",  "SaveGState", translate, scale, "MoveToPoint(1,0)", "AddArc(0,0,1,0,6.2831855,0)",
            "ClosePath", "RestoreGState", paint};
}

struct DrawCase {
    const char* what;
    std::int32_t height;     // the window's height
    std::int32_t lineWidth;
    std::function<void(EasyOverlayWindow&)> draw;
    Calls calls;
};

// Round rects are traced as one path that starts inset by the corner size along each side, with
// each corner a quadratic curve whose control point is the box corner.
// DrawRoundRect(0,0,100,50,10,10) at width 4 and height 50 insets the box to x 2..98, y 2..48 and
// starts at (12,2). With zero corners every curve shrinks onto its own corner point.
TEST_F(SurfaceTest, DrawingOperationsHandTheContextFlippedCoordinates) {
    // The DrawPicture row captures this picture by reference. Drawn at its own size at (-10,-10),
    // it lands at y = 300 - (-10) - 300 = 10, while x stays -10.
    const auto picture = rb::NewPicture(300, 300, 32);
    // A box's top becomes height - y - h, so FillRect(10,11,430,130) at height 150 gives 150 - 11
    // - 130 = 9. A line point becomes height - y, so (0,0) at height 300 gives 300. Frames move in
    // by half the line width rounded up and lose the whole width: width 3 on (10,20,100,50) gives
    // x 12, y 80 + 2 = 82 and size 97 by 47. Ovals translate to the flipped centre shifted by half
    // the width cut down, (145 + 1, 155 - 1) for width 3. Fills ignore the width, and halves such
    // as 2.5 are kept.
    const DrawCase cases[] = {
        {"FillRect", 150, 1, [](auto& s) { s.FillRect(10, 11, 430, 130); }, {"FillRect(10,9,430,130)"}},
        {"DrawRect, width 10", 150, 10, [](auto& s) { s.DrawRect(0, 0, 450, 150); }, {"StrokeRect(5,5,440,140)"}},
        {"DrawRect, width 1: offset 1, size less 1", 150, 1, [](auto& s) { s.DrawRect(10, 20, 100, 50); },
         {"StrokeRect(11,81,99,49)"}},
        {"DrawRect, width 3: offset 2, size less 3", 150, 3, [](auto& s) { s.DrawRect(10, 20, 100, 50); },
         {"StrokeRect(12,82,97,47)"}},
        {"DrawOval, the lens frame", 300, 10, [](auto& s) { s.DrawOval(0, 0, 290, 290); },
         Oval("TranslateCTM(150,150)", "ScaleCTM(145,145)", "StrokePath")},
        {"DrawOval, odd width: half width cut to 1", 300, 3, [](auto& s) { s.DrawOval(0, 0, 290, 290); },
         Oval("TranslateCTM(146,154)", "ScaleCTM(145,145)", "StrokePath")},
        {"FillOval", 300, 10, [](auto& s) { s.FillOval(10, 10, 280, 280); },
         Oval("TranslateCTM(150,150)", "ScaleCTM(140,140)", "FillPath")},
        {"FillOval on a half pixel", 300, 1, [](auto& s) { s.FillOval(0, 0, 5, 5); },
         Oval("TranslateCTM(2.5,297.5)", "ScaleCTM(2.5,2.5)", "FillPath")},
        {"DrawLine, crosshair arm", 300, 1, [](auto& s) { s.DrawLine(140, 150, 160, 150); },
         {"BeginPath", "MoveToPoint(140,150)", "AddLineToPoint(160,150)", "StrokePath"}},
        {"DrawLine along the top edge", 300, 1, [](auto& s) { s.DrawLine(0, 0, 10, 0); },
         {"BeginPath", "MoveToPoint(0,300)", "AddLineToPoint(10,300)", "StrokePath"}},
        {"DrawString: baseline TextSize below y", 300, 1,
         [](auto& s) {
             // Font and size reach the context only when DrawString runs, as one SelectFont just
             // before the text.
             s.SetTextSize(30);
             // The baseline y is 300 - 132 - 30 = 138.
             s.DrawString("Drag Me over Area", 26, 132);
         },
         {"SelectFont(Helvetica,30,1)", "ShowTextAtPoint(Drag Me over Area,26,138)"}},
        {"DrawPicture at its own size", 300, 1, [&](auto& s) { s.DrawPicture(picture, -10, -10); },
         {"DrawPicture(300x300,-10,10,300,300)"}},
        {"FillRoundRect with zero corners: every curve collapses on the box corner", 150, 1,
         [](auto& s) { s.FillRoundRect(10, 20, 100, 50, 0, 0); },
         {"BeginPath", "MoveToPoint(10,80)", "AddLineToPoint(110,80)", "AddQuadCurveToPoint(110,80,110,80)",
          "AddLineToPoint(110,130)", "AddQuadCurveToPoint(110,130,110,130)", "AddLineToPoint(10,130)",
          "AddQuadCurveToPoint(10,130,10,130)", "AddLineToPoint(10,80)", "AddQuadCurveToPoint(10,80,10,80)",
          "FillPath"}},
        {"DrawRoundRect, width 4", 50, 4, [](auto& s) { s.DrawRoundRect(0, 0, 100, 50, 10, 10); },
         {"BeginPath", "MoveToPoint(12,2)", "AddLineToPoint(88,2)", "AddQuadCurveToPoint(98,2,98,12)",
          "AddLineToPoint(98,38)", "AddQuadCurveToPoint(98,48,88,48)", "AddLineToPoint(12,48)",
          "AddQuadCurveToPoint(2,48,2,38)", "AddLineToPoint(2,12)", "AddQuadCurveToPoint(2,2,12,2)",
          "StrokePath"}},
        {"DrawRoundRect, odd width: half width cut to 1", 50, 3,
         [](auto& s) { s.DrawRoundRect(0, 0, 100, 50, 0, 0); },
         {"BeginPath", "MoveToPoint(1,2)", "AddLineToPoint(98,2)", "AddQuadCurveToPoint(98,2,98,2)",
          "AddLineToPoint(98,49)", "AddQuadCurveToPoint(98,49,98,49)", "AddLineToPoint(1,49)",
          "AddQuadCurveToPoint(1,49,1,49)", "AddLineToPoint(1,2)", "AddQuadCurveToPoint(1,2,1,2)", "StrokePath"}},
        {"Clear erases the whole content", 300, 1, [](auto& s) { s.Clear(); }, {"ClearRect(0,0,300,300)"}},
        {"DrawWindow flushes", 300, 1, [](auto& s) { s.DrawWindow(); }, {"Flush"}},
        {"Int32 sums wrap", 300, 1, [](auto& s) { s.FillRect(0, INT_MIN, 10, 10); },
         {"FillRect(0,-2147483392,10,10)"}},
    };
    for (const auto& c : cases) {
        SetUp();
        Open(300, 300);
        // This is set after Open, so the flip uses the row's height while the window keeps the 300
        // by 300 that Open made.
        surface->height = c.height;
        // Frames and ovals read this width. It is set before the log is cleared, so its own
        // SetLineWidth call is not among the expected calls.
        surface->SetLineWidth(c.lineWidth);
        log.clear();
        c.draw(*surface);
        // In the last row, 300 - INT_MIN - 10 wraps in 32-bit arithmetic to -2147483358, which as
        // a float rounds to the nearest multiple of 128, giving -2147483392.
        EXPECT_EQ(log, c.calls) << c.what;
    }
}

// At height 150 the rectangle lands at 150 - 11 - 130 = 9, and after height becomes 300 it lands
// at 300 - 11 - 130 = 159, so each call reads the height of the moment. Font and size log nothing
// until DrawString selects them, and text at y 0 with size 20 lands at 300 - 0 - 20 = 280.
TEST_F(SurfaceTest, TheFlipUsesTheHeightOfTheMomentAndTextSettingsWaitForDrawString) {
    Open(450, 150);
    surface->FillRect(10, 11, 430, 130);
    surface->height = 300;
    surface->FillRect(10, 11, 430, 130);
    surface->SetTextFont("Courier");
    surface->SetTextSize(20);
    EXPECT_EQ(log, Calls({"FillRect(10,9,430,130)", "FillRect(10,159,430,130)"}));
    surface->DrawString("A", 0, 0);
    EXPECT_EQ(log.back(), "ShowTextAtPoint(A,0,280)");
    EXPECT_EQ(log[log.size() - 2], "SelectFont(Courier,20,1)");
}

TEST_F(SurfaceTest, AddOvalLeavesTheEllipseInThePathOnly) {
    Open(300, 300);
    surface->AddOval(context, CGMakePointZolt(150, 150), 145, 145);
    EXPECT_EQ(log, kUnitCircle);
}

// The frame's depth is the line width, so width 2 draws two one-pixel rings. Ring i puts the
// second colour on the right at x = 10 - i and the bottom at y = 10 - i, then the first colour on
// the top at y = i and the left at x = i. Afterwards the pen colour and width are put back.
TEST_F(SurfaceTest, BevelFrameDrawsOnePixelLinesThenRestoresColourAndWidth) {
    Open(10, 10);
    const rb::Color c1 = rb::RGB(255, 255, 255), c2 = rb::RGB(128, 128, 128), pen = rb::RGB(1, 2, 3);
    surface->SetForeColor(pen);
    surface->SetLineWidth(2);
    surface->traceSurface = true;
    log.clear();
    surface->DrawBevelFrame(0, 0, 10, 10, c1, c2);
    EXPECT_EQ(SurfaceCalls(), Calls({"LineWidth=1",
                                     "ForeColor=808080", "DrawLine(9,1,9,10)", "DrawLine(1,9,9,9)",
                                     "ForeColor=FFFFFF", "DrawLine(0,1,9,1)", "DrawLine(1,0,1,9)",
                                     "ForeColor=808080", "DrawLine(8,2,8,10)", "DrawLine(2,8,8,8)",
                                     "ForeColor=FFFFFF", "DrawLine(0,2,8,2)", "DrawLine(2,0,2,8)",
                                     "ForeColor=010203", "LineWidth=2"}));
    // The lines reach the context flipped: (9, 1)-(9, 10) in a window 10 high.
    EXPECT_NE(std::find(log.begin(), log.end(), "MoveToPoint(9,9)"), log.end());
    EXPECT_EQ(log.back(), "SetLineWidth(2)");
    EXPECT_EQ(surface->ForeColor(), pen);
    EXPECT_EQ(surface->LineWidth(), 2);
}

// With width 0 there are no rings. Only three steps remain: width 1, the pen colour put back
// (black, alpha 1 at transparency 255), and width 0 put back.
TEST_F(SurfaceTest, BevelFrameOfNoDepthDrawsNothingButSetsTheWidthBack) {
    Open(10, 10);
    surface->SetLineWidth(0);
    log.clear();
    surface->DrawBevelFrame(0, 0, 10, 10, rb::RGB(255, 255, 255), rb::RGB(128, 128, 128));
    EXPECT_EQ(log, Calls({"SetLineWidth(1)", "SetRGBFillColor(0,0,0,1)", "SetRGBStrokeColor(0,0,0,1)",
                          "SetLineWidth(0)"}));
}

// Blue is set at alpha 1 before the transparency drops to 128. The shadow is then drawn, moved by
// the offset: x 20 + 2 = 22, y 300 - 30 - 10 - 2 = 258. Red comes back while the transparency is
// still 128, so it is sent at half alpha. Transparency 255 then re-sends red at alpha 1 before the
// text is drawn at (20,260).
TEST_F(SurfaceTest, StringWithShadowDrawsTheShadowThenTheTextInTheColoursOfBefore) {
    Open(300, 300);
    surface->SetForeColor(rb::RGB(255, 0, 0));
    surface->SetTextSize(10);
    log.clear();
    surface->DrawStringWithShadow("Hi", 20, 30, 2, 128, rb::RGB(0, 0, 255));
    const std::string half = Num(static_cast<float>(128 / 255.0));
    EXPECT_EQ(log, Calls({"SetRGBFillColor(0,0,1,1)", "SetRGBStrokeColor(0,0,1,1)",
                          "SetRGBFillColor(0,0,1," + half + ")", "SetRGBStrokeColor(0,0,1," + half + ")",
                          "SelectFont(Helvetica,10,1)", "ShowTextAtPoint(Hi,22,258)",
                          "SetRGBFillColor(1,0,0," + half + ")", "SetRGBStrokeColor(1,0,0," + half + ")",
                          "SetRGBFillColor(1,0,0,1)", "SetRGBStrokeColor(1,0,0,1)",
                          "SelectFont(Helvetica,10,1)", "ShowTextAtPoint(Hi,20,260)"}));
    EXPECT_EQ(surface->ForeColor(), rb::RGB(255, 0, 0));
    EXPECT_EQ(Module1::MyTransparency, 255);
}

// Update first takes the window's present context and size, so the clear covers the new 450 by 150
// area before Paint and Flush, and myContext becomes the new context. Once myRect is nil, Refresh
// logs nothing.
TEST_F(SurfaceTest, RefreshRaisesPaintThenFlushesAndUpdateFollowsTheWindow) {
    Open(300, 300);
    surface->Refresh();
    EXPECT_EQ(log, Calls({"Paint", "Flush"}));

    auto other = rb::New<RecordingContext>(&log);
    surface->context = other;
    surface->width = 450;
    surface->height = 150;
    log.clear();
    surface->Update();
    EXPECT_EQ(log, Calls({"Context", "ClearRect(0,0,450,150)", "Paint", "Flush"}));
    EXPECT_EQ(surface->myContext, other);

    surface->myRect = nullptr;
    log.clear();
    surface->Refresh();
    EXPECT_TRUE(log.empty());
}

// There is no Open here, so the surface has no context. Widths still grow with the text and the
// size, and the empty string measures 0.
TEST_F(SurfaceTest, StringWidthNeedsNoContext) {
    surface->SetTextFont("Helvetica");
    surface->SetTextSize(12);
    const std::int32_t one = surface->StringWidth("W");
    EXPECT_GT(one, 0);
    EXPECT_GT(surface->StringWidth("WWWW"), one);
    EXPECT_EQ(surface->StringWidth(""), 0);
    surface->SetTextSize(40);
    EXPECT_GT(surface->StringWidth("W"), one);
}

// Every operation that draws raises NilObjectException on a surface that has
// no context, before any call reaches a context, and changes no property.
TEST_F(SurfaceTest, WithoutAContextEveryOperationRaisesAndChangesNothing) {
    Open(300, 300);
    surface->SetForeColor(rb::RGB(1, 2, 3));
    surface->SetLineWidth(4);
    surface->myContext = nullptr;
    const auto picture = rb::NewPicture(10, 10, 32);
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"FillRect", [&] { surface->FillRect(0, 0, 1, 1); }},
        {"ForeColor", [&] { surface->SetForeColor(0); }},
        {"DrawLine", [&] { surface->DrawLine(0, 0, 1, 1); }},
        {"LineWidth", [&] { surface->SetLineWidth(9); }},
        {"DrawRect", [&] { surface->DrawRect(0, 0, 1, 1); }},
        {"DrawString", [&] { surface->DrawString("x", 0, 0); }},
        {"DrawOval", [&] { surface->DrawOval(0, 0, 1, 1); }},
        {"DrawStringWithShadow", [&] { surface->DrawStringWithShadow("x", 0, 0, 2, 9, 0); }},
        {"Transparency", [&] { surface->SetTransparency(9); }},
        {"doDrawRoundRect", [&] { surface->doDrawRoundRect(0, 0, 1, 1, 0, 0, true); }},
        {"DrawPicture", [&] { surface->DrawPicture(picture, 0, 0); }},
        {"DrawBevelFrame", [&] { surface->DrawBevelFrame(0, 0, 1, 1, 0, 0); }},
        {"Clear", [&] { surface->Clear(); }},
        {"FillOval", [&] { surface->FillOval(0, 0, 1, 1); }},
        {"FillRoundRect", [&] { surface->FillRoundRect(0, 0, 1, 1, 0, 0); }},
        {"DrawRoundRect", [&] { surface->DrawRoundRect(0, 0, 1, 1, 0, 0); }},
        {"DrawWindow", [&] { surface->DrawWindow(); }},
        {"AddOval", [&] { surface->AddOval(nullptr, CGMakePointZolt(0, 0), 1, 1); }},
        {"AddOval without a centre", [&] { surface->AddOval(context, nullptr, 1, 1); }},
    };
    // The log is cleared once for all operations, so any call that reached the context before
    // raising would show up in it.
    log.clear();
    for (const auto& [name, op] : operations) {
        EXPECT_THROW(op(), rb::NilObjectException) << name;
        EXPECT_TRUE(log.empty()) << name;
    }
    EXPECT_EQ(surface->ForeColor(), rb::RGB(1, 2, 3));
    EXPECT_EQ(surface->LineWidth(), 4);
    EXPECT_EQ(Module1::MyTransparency, 255);
    // Refresh without a context does nothing at all.
    EXPECT_NO_THROW(surface->Refresh());
}

TEST_F(SurfaceTest, NilPictureAndWindowWithoutContextRaise) {
    Open(300, 300);
    EXPECT_THROW(surface->DrawPicture(nullptr, 0, 0), rb::NilObjectException);
    EXPECT_TRUE(log.empty());

    // Update takes the new rectangle and the (missing) context, then fails.
    surface->context = nullptr;
    surface->width = 20;
    EXPECT_THROW(surface->Update(), rb::NilObjectException);
    EXPECT_TRUE(surface->myContext.IsNil());
    EXPECT_EQ(surface->myRect->Width, 20);
}

}  // namespace
}  // namespace testing_overlay
