// The lens: the capture it asks for, the picture it makes of it, its frame
// and crosshair, what it does when something is missing, and its mouse.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "LensFixture.h"

namespace testing_lens {
namespace {

OverlayWindowZolt& Window(FakeLens& lens) { return lens; }

const Calls kCircleFrame = {"LineWidth=10", "ForeColor=C80000", "DrawOval(0,0,290,290)"};
const Calls kRectFrame = {"LineWidth=10", "ForeColor=C80000", "DrawRect(0,0,450,150)"};

// What a rebuild draws: the frame alone, shown; the capture; the picture of
// this size; the frame again, shown.
Calls Rebuild(const Calls& frame, const std::string& capture, const std::string& pictureSize) {
    return Join(
        {{"Clear"}, frame, {"DrawWindow", capture, "DrawPicture(" + pictureSize + ",-10,-10)"}, frame, {"DrawWindow"}});
}

TEST_F(FakeLensTest, CaptureTableByShapeAndMagnification) {
    struct Row {
        const char* shape;
        const char* word;
        std::int32_t x, y;
        Calls capture;  // what the capture is asked for; empty: nothing
    };
    const Row rows[] = {
        {"Circle", "Slight", 300, 300, {CaptureEntry(385, 385, 125, 125)}},
        {"Circle", "Medium", 300, 300, {CaptureEntry(395, 395, 100, 100)}},
        {"Circle", "Larger", 300, 300, {CaptureEntry(410, 410, 75, 75)}},
        {"Circle", "Largest", 300, 300, {CaptureEntry(423, 423, 50, 50)}},
        {"Rect", "Slight", 300, 350, {CaptureEntry(407, 380, 225, 80)}},
        {"Rect", "Medium", 300, 350, {CaptureEntry(467, 402, 110, 40)}},
        {"Rect", "Larger", 300, 350, {CaptureEntry(496, 414, 55, 20)}},
        {"Rect", "Largest", 300, 350, {CaptureEntry(510, 419, 28, 10)}},
        // Words compare without regard to letter case; the position may be off the screen.
        {"circle", "LARGEST", -100, 7, {CaptureEntry(23, 130, 50, 50)}},
        // Left and top are plain 32-bit sums.
        {"Circle", "Slight", INT_MAX - 50, INT_MIN + 10, {CaptureEntry(INT_MIN + 34, INT_MIN + 95, 125, 125)}},
        // No row: nothing is captured.
        {"Circle", "Huge", 300, 300, {}},
        {"Circle", "", 300, 300, {}},
        {"Rect", "Slight ", 300, 350, {}},
        {"Triangle", "Slight", 300, 300, {}},
        {"", "Medium", 300, 300, {}},
    };
    OpenLens(300, 300);
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.shape) + " / " + r.word);
        Module1::Shape = r.shape;
        Combo()->SetText(r.word);
        Module1::S1 = "stale";
        capture.calls.clear();
        lens->doIt(r.x, r.y);
        EXPECT_EQ(capture.Entries(), r.capture);
        EXPECT_EQ(Module1::S1, r.word);  // taken from the combo box at every call
    }
}

// Where in a w-pixel picture stretched smoothly from a c-pixel one pixel p
// takes its value from, in source pixels.
double SourceOf(std::int32_t p, std::int32_t w, std::int32_t c) {
    return std::clamp((p + 0.5) * c / w - 0.5, 0.0, static_cast<double>(c - 1));
}

TEST_F(FakeLensTest, ReleasedLensShowsTheWholeCaptureStretchedAndCutToItsShape) {
    struct Case {
        const char* shape;
        const char* word;
        std::int32_t width, height;              // of the lens window and picture
        std::int32_t answerWidth, answerHeight;  // of the picture the capture hands back
        Calls calls;
        std::vector<std::pair<int, int>> shown, hidden;  // picture points by the mask
    };
    const Case cases[] = {
        {"Circle", "Slight", 300, 300, 125, 125, Rebuild(kCircleFrame, CaptureEntry(385, 385, 125, 125), "300x300"),
         {{160, 160}, {15, 160}, {160, 15}, {299, 160}, {160, 299}, {60, 60}},
         {{5, 160}, {160, 5}, {12, 12}, {50, 50}, {299, 299}, {0, 0}}},
        {"Rect", "Largest", 450, 150, 28, 10, Rebuild(kRectFrame, CaptureEntry(510, 369, 28, 10), "450x150"),
         {{10, 10}, {449, 149}, {225, 75}, {449, 10}, {10, 149}},
         {{9, 75}, {225, 9}, {5, 5}, {0, 149}, {449, 0}}},
        // Whatever size comes back is stretched over the whole picture.
        {"Circle", "Medium", 300, 300, 7, 13, Rebuild(kCircleFrame, CaptureEntry(395, 395, 100, 100), "300x300"),
         {{160, 160}}, {{12, 12}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shape) + " / " + c.word);
        OpenLens(c.width, c.height);
        Module1::Shape = c.shape;
        Combo()->SetText(c.word);
        capture.answer = [&](const CaptureStub::Request&) { return Ramp(c.answerWidth, c.answerHeight); };

        const auto start = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point capturedAt;
        capture.onCall = [&] { capturedAt = std::chrono::steady_clock::now(); };
        lens->doIt(300, 300);

        EXPECT_EQ(LensCalls(), c.calls);
        // The capture waits for the frame-only lens to reach the screen.
        EXPECT_GE(std::chrono::duration<double>(capturedAt - start).count(), 0.09);

        ASSERT_TRUE(lens->drawn);
        const auto& pic = lens->drawn;
        ASSERT_EQ(pic->Width(), c.width);
        ASSERT_EQ(pic->Height(), c.height);
        // Every pixel comes from the capture, from the place the stretch maps it to.
        const int sx = 255 / (c.answerWidth - 1), sy = 255 / (c.answerHeight - 1);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const std::uint32_t p = PixelOf(pic, x, y);
                const double r = sx * SourceOf(x, c.width, c.answerWidth);
                const double g = sy * SourceOf(y, c.height, c.answerHeight);
                if ((p >> 24) != 255 || std::abs(static_cast<double>((p >> 16) & 255) - r) > 2.5 ||
                    std::abs(static_cast<double>((p >> 8) & 255) - g) > 2.5 || (p & 255) != 0)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        for (auto [x, y] : c.shown) EXPECT_EQ(PixelOf(pic->Mask(), x, y) & 0xFFFFFF, 0x000000u) << x << "," << y;
        for (auto [x, y] : c.hidden) EXPECT_EQ(PixelOf(pic->Mask(), x, y) & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;

        // The lens keeps neither picture.
        EXPECT_EQ(pic.use_count(), 1);
        EXPECT_TRUE(capture.lastAnswer.expired());
        EXPECT_EQ(lens->LineWidth(), 10);
        EXPECT_EQ(lens->ForeColor(), rb::RGB(200, 0, 0));
        capture.onCall = nullptr;
    }
}

TEST_F(FakeLensTest, WithoutPictureRowOrCaptureTheLensKeepsShowingItsFrame) {
    struct Case {
        const char* what;
        const char* shape;
        std::function<void(rb::ComboBox&)> choose;
        bool captureAnswersNil;
        const char* s1;
        Calls calls;
    };
    const Case cases[] = {
        {"another shape word: no lens picture", "Triangle", [](rb::ComboBox& c) { c.SetText("Slight"); }, false,
         "Slight", {"Clear", "LineWidth=10", "ForeColor=C80000", "DrawWindow"}},
        {"a typed magnification word: no capture row", "Circle", [](rb::ComboBox& c) { c.UserSetText("Huge", -1); },
         false, "Huge", Join({{"Clear"}, kCircleFrame, {"DrawWindow"}})},
        {"the capture answers nil", "Rect", [](rb::ComboBox& c) { c.SetText("Larger"); }, true, "Larger",
         Join({{"Clear"}, kRectFrame, {"DrawWindow", CaptureEntry(496, 364, 55, 20)}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenLens(300, 300);
        Module1::Shape = c.shape;
        c.choose(*Combo());
        Module1::S1 = "stale";
        if (c.captureAnswersNil) capture.answer = [](const CaptureStub::Request&) { return rb::Ref<rb::Picture>(); };
        EXPECT_NO_THROW(lens->doIt(300, 300));
        EXPECT_EQ(LensCalls(), c.calls);
        // The frame drawn so far is on the screen: the context's last call is Flush.
        const auto last = std::find_if(log.rbegin(), log.rend(), [](const std::string& e) { return e[0] != '>'; });
        ASSERT_NE(last, log.rend());
        EXPECT_EQ(*last, "Flush");
        EXPECT_EQ(Module1::S1, c.s1);
        EXPECT_FALSE(lens->drawn);
    }
}

TEST_F(FakeLensTest, DragShowsTheFrameOfTheSelectedRadioButtonAndTheCrosshairOfTheShapeWord) {
    struct Case {
        const char* what;
        const char* radio;  // selected radio button; nullptr: neither
        const char* shape;
        std::int32_t width, height;
        Calls calls;
    };
    const Calls circleCross = {"DrawLine(140,150,160,150)", "DrawLine(150,140,150,160)"};
    const Calls rectCross = {"DrawLine(215,75,235,75)", "DrawLine(225,65,225,85)"};
    const Calls crossPen = {"ForeColor=000000", "LineWidth=1"};
    const Calls start = {"Clear", "LineWidth=10", "ForeColor=C80000"};
    const Case cases[] = {
        {"circle", "Circle", "Circle", 300, 300,
         Join({start, {"DrawOval(0,0,290,290)"}, crossPen, circleCross, {"DrawWindow"}})},
        {"rectangle", "Rect", "Rect", 450, 150,
         Join({start, {"DrawRect(0,0,450,150)"}, crossPen, rectCross, {"DrawWindow"}})},
        {"shape word Rect while Circle is selected", "Circle", "Rect", 450, 150,
         Join({start, {"DrawOval(0,0,290,290)"}, crossPen, rectCross, {"DrawWindow"}})},
        {"neither radio button selected", nullptr, "Circle", 300, 300,
         Join({start, crossPen, circleCross, {"DrawWindow"}})},
        {"another shape word", "Rect", "Triangle", 450, 150,
         Join({start, {"DrawRect(0,0,450,150)"}, crossPen, {"DrawWindow"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.radio) {
            Radio(c.radio)->SetValue(true);
            Thread()->Kill();  // the radio button's own rebuild plays no part here
        } else {
            Radio("Circle")->SetValue(false);
            Radio("Rect")->SetValue(false);
        }
        Module1::Shape = c.shape;
        OpenLens(c.width, c.height);

        EXPECT_TRUE(Window(*lens).Event_MouseDown(400, 350, 1, 0, 1));
        log.clear();
        Window(*lens).Event_MouseDragged(430, 370, 1, 30, 20, 0);
        EXPECT_EQ(LensCalls(), c.calls);
        EXPECT_EQ(lens->Left(), 330);
        EXPECT_EQ(lens->Top(), 320);
        EXPECT_TRUE(capture.calls.empty());
    }
}

TEST_F(FakeLensTest, EveryReleaseRebuildsAtTheLensPositionWhereverThePointerIs) {
    OpenLens(300, 300);
    EXPECT_TRUE(Window(*lens).Event_MouseDown(310, 320, 1, 0, 1));  // answers Moveable
    EXPECT_TRUE(Module1::MouseClicked);
    Window(*lens).Event_MouseDragged(340, 340, 1, 30, 20, 0);
    log.clear();

    Window(*lens).Event_MouseUp(-5000, 7, 1, 0, 0);
    // The lens clears, then rebuilds at its own place.
    EXPECT_EQ(LensCalls(), Join({{"Clear"}, Rebuild(kCircleFrame, CaptureEntry(415, 405, 125, 125), "300x300")}));

    // Another magnification changes nothing on the lens until the next release.
    log.clear();
    Combo()->UserSetText("Largest", 3);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Module1::S1, "Largest");

    // A press and release without movement rebuilds at the same place.
    Window(*lens).Event_MouseDown(450, 450, 1, 0, 1);
    Window(*lens).Event_MouseUp(450, 450, 1, 0, 0);
    EXPECT_EQ(capture.Entries(), Calls({CaptureEntry(415, 405, 125, 125), CaptureEntry(453, 443, 50, 50)}));
}

}  // namespace
}  // namespace testing_lens
