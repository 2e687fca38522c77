// The main road with the real program under its own virtual X server: the
// panel at its stored place, the lens with its prompt, dragging it, letting
// go (the screen under its centre, enlarged), the rectangle, the other
// magnifications, hiding and showing, folding, moving the panel and quitting.
// No window manager runs: the panel's content area is at its (Left, Top),
// with its menu bar strip just above.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Xvfb.h"

using namespace testsupport;

namespace {

struct Rgb {
    int r, g, b;
};
Rgb Split(std::uint32_t c) {
    return {static_cast<int>(c >> 16 & 255), static_cast<int>(c >> 8 & 255), static_cast<int>(c & 255)};
}

bool IsRed(std::uint32_t c) {
    Rgb p = Split(c);
    return p.r >= 150 && p.g <= 60 && p.b <= 60;
}
bool IsPromptGrey(std::uint32_t c) {
    Rgb p = Split(c);
    return std::abs(p.r - 230) <= 3 && std::abs(p.g - 230) <= 3 && std::abs(p.b - 230) <= 3;
}
bool IsBlue(std::uint32_t c) {
    Rgb p = Split(c);
    return p.b >= 180 && p.r <= 120 && p.g <= 120;
}
bool IsDark(std::uint32_t c) {
    Rgb p = Split(c);
    return p.r + p.g + p.b < 250;
}

// The control boxes of the panel, in its window coordinates.
struct Box {
    int left, top, width, height;
};
const Box kHideButton{20, 25, 60, 20};
const Box kTriangle{7, 1, 18, 18};
const Box kLabel{25, 1, 55, 20};
const Box kComboBox{10, 55, 80, 20};
const Box kCircle{98, 25, 64, 20};
const Box kRect{98, 47, 64, 20};

// A capture rectangle relative to the lens position, and the lens picture size.
struct Magnification {
    int dx, dy, cw, ch, w, h;
};
const Magnification kCircleSlight{85, 85, 125, 125, 300, 300};
const Magnification kRectLargest{210, 69, 28, 10, 450, 150};

class MainRoad : public ::testing::Test {
protected:
    MainRoad() : MainRoad(24) {}
    explicit MainRoad(int depth) : x(1280, 1024, depth) {}

    void SetUp() override {
        config = MakeTempDir("vizorb-e2e");
        x.PaintRootPattern();
    }
    void TearDown() override {
        program.reset();
        RemoveTree(config);
    }

    // Starts the program with these settings ("" for none).
    void Start(const std::string& settings) {
        if (!settings.empty()) WriteFile(SettingsPath(), settings);
        program = std::make_unique<VizorbProcess>(x, config);
    }
    std::string SettingsPath() const { return config + "/vizorb2.plist"; }
    std::string Stderr() const { return program ? program->Stderr() : ""; }

    bool ShowsScreen(int sx, int sy) const { return x.Pixel(sx, sy) == x.ScreenPatternAt(sx, sy); }
    bool Until(const std::function<bool()>& cond, double seconds = 10) const { return WaitFor(cond, seconds); }

    // The circular lens with its prompt at its first place.
    void ExpectCirclePrompt(int left, int top) const {
        for (auto [wx, wy] : {std::pair{5, 150}, {295, 150}, {150, 5}, {150, 295}})
            EXPECT_TRUE(IsRed(x.Pixel(left + wx, top + wy))) << "frame at " << wx << "," << wy;
        EXPECT_TRUE(IsPromptGrey(x.Pixel(left + 150, top + 50)));
        EXPECT_TRUE(IsPromptGrey(x.Pixel(left + 150, top + 220)));
        EXPECT_GT(Count(left + 20, top + 125, 260, 45, IsBlue), 300) << "the text \"Drag Me over Area\"";
        // The text stays inside the frame: the band is red beside it.
        for (int wy = 128; wy <= 168; wy += 4) {
            EXPECT_TRUE(IsRed(x.Pixel(left + 5, top + wy))) << wy;
            EXPECT_TRUE(IsRed(x.Pixel(left + 295, top + wy))) << wy;
        }
        // Outside the circle the screen shows.
        EXPECT_TRUE(ShowsScreen(left + 3, top + 3));
        EXPECT_TRUE(ShowsScreen(left + 296, top + 296));
    }

    int Count(int left, int top, int width, int height, bool (*pred)(std::uint32_t)) const {
        int n = 0;
        for (std::uint32_t c : x.Grab(left, top, width, height)) n += pred(c) ? 1 : 0;
        return n;
    }

    // Compares the lens interior with the screen rectangle the magnification
    // takes near the lens position (left, top): a window point (wx, wy) shows
    // the capture's point ((wx + 10) * cw / w, (wy + 10) * ch / h), smoothly
    // scaled, give or take what the screen's depth rounds away. Points whose
    // neighbourhood in the root pattern is not smooth are left out. Counts
    // the points compared and the points that match.
    struct Match {
        int compared = 0, matched = 0;
    };
    Match CompareMagnified(int left, int top, const Magnification& m, const std::function<bool(int, int)>& inside,
                           int step) const {
        const auto shot = x.Grab(left, top, m.w, m.h);
        // A 16-bit screen rounds both the capture and the picture shown.
        const int slack = 4 + 2 * (x.ChannelStep() - 1);
        Match out;
        for (int wy = 0; wy < m.h; wy += step)
            for (int wx = 0; wx < m.w; wx += step) {
                if (!inside(wx, wy)) continue;
                const double sx = left + m.dx + std::clamp((wx + 10 + 0.5) * m.cw / m.w - 0.5, 0.0, m.cw - 1.0);
                const double sy = top + m.dy + std::clamp((wy + 10 + 0.5) * m.ch / m.h - 0.5, 0.0, m.ch - 1.0);
                const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
                const double fx = sx - x0, fy = sy - y0;
                const Rgb q[4] = {Split(XvfbServer::PatternAt(x0, y0)), Split(XvfbServer::PatternAt(x0 + 1, y0)),
                                  Split(XvfbServer::PatternAt(x0, y0 + 1)),
                                  Split(XvfbServer::PatternAt(x0 + 1, y0 + 1))};
                const auto channel = [&](int Rgb::*c) {
                    int lo = 255, hi = 0;
                    for (const auto& p : q) lo = std::min(lo, p.*c), hi = std::max(hi, p.*c);
                    const double v =
                        (q[0].*c * (1 - fx) + q[1].*c * fx) * (1 - fy) + (q[2].*c * (1 - fx) + q[3].*c * fx) * fy;
                    return std::pair{v, hi - lo};
                };
                const auto [r, dr] = channel(&Rgb::r);
                const auto [g, dg] = channel(&Rgb::g);
                const auto [b, db] = channel(&Rgb::b);
                if (dr > 12 || dg > 12 || db > 12) continue;  // a step in the pattern
                const Rgb got = Split(shot[static_cast<size_t>(wy) * m.w + wx]);
                ++out.compared;
                if (std::abs(got.r - r) <= slack && std::abs(got.g - g) <= slack && std::abs(got.b - b) <= slack)
                    ++out.matched;
            }
        return out;
    }

    // Waits up to 5 s until at least percent of the points compared match;
    // gives the last comparison.
    Match UntilMagnified(int left, int top, const Magnification& mag, const std::function<bool(int, int)>& inside,
                         int step, int percent) const {
        Match m;
        Until([&] {
            m = CompareMagnified(left, top, mag, inside, step);
            return m.compared > 0 && m.matched >= m.compared * percent / 100;
        }, 5);
        return m;
    }

    // Of the points on a grid inside the circular lens at (left, top), away
    // from its crosshair: how many show the screen beneath as it is.
    Match InsideShowsScreen(int left, int top) const {
        const auto shot = x.Grab(left, top, 300, 300);
        Match out;
        for (int wy = 30; wy < 270; wy += 8)
            for (int wx = 30; wx < 270; wx += 8) {
                if (std::hypot(wx - 150.0, wy - 150.0) >= 128 || (std::abs(wx - 150) < 16 && std::abs(wy - 150) < 16)) continue;
                ++out.compared;
                out.matched += shot[static_cast<size_t>(wy) * 300 + wx] == x.ScreenPatternAt(left + wx, top + wy);
            }
        return out;
    }

    // Presses the left button at (x0, y0) and moves the pointer steps times
    // by (dx, dy), the button held.
    void PressAndDrag(int x0, int y0, int dx, int dy, int steps) const {
        x.MoveMouse(x0, y0);
        x.MouseDown(1);
        usleep(50000);
        for (int i = 1; i <= steps; ++i) {
            x.MoveMouse(x0 + dx * i, y0 + dy * i);
            usleep(20000);
        }
    }

    // Clicks a control of the panel whose content area is at (left, top).
    void ClickControl(int left, int top, const Box& b, int dx = -1, int dy = -1) const {
        x.Click(left + b.left + (dx >= 0 ? dx : b.width / 2), top + b.top + (dy >= 0 ? dy : b.height / 2));
    }

    // Opens the combo box's list and picks its last row, "Largest", with the
    // keyboard. The list hangs below the panel while it is open.
    bool ChooseLargest(int left, int top) const {
        ClickControl(left, top, kComboBox, 72);
        if (!Until([&] { return !ShowsScreen(left + 30, top + 100); }, 5)) return false;
        x.Run("xdotool key End Return");
        return Until([&] { return ShowsScreen(left + 30, top + 100); }, 5);
    }

    // Chooses "Quit Vizorb" from the "Vizorb" menu of the menu bar strip above
    // the panel's content; the menu opens over the panel's top left.
    bool ChooseQuit(int left, int top, int menuBar) const {
        const auto before = x.Grab(left, top, 120, 45);
        x.Click(left + 30, top - menuBar / 2);
        const auto menuOpen = [&] {
            const auto now = x.Grab(left, top, 120, 45);
            int changed = 0;
            for (size_t i = 0; i < now.size(); ++i) changed += now[i] != before[i] ? 1 : 0;
            return changed > 500;
        };
        if (!Until(menuOpen, 5)) return false;
        x.Click(left + 67, top + 34);
        return true;
    }

    XvfbServer x;
    std::string config;
    std::unique_ptr<VizorbProcess> program;
};

// The pixels of the circular lens at (left, top) whose centres lie at a
// distance from its centre in [from, to] and that the frame covers in part:
// each must show a mix of the frame's colour and the screen beneath, never
// darker than both (nor lighter), channel by channel, give or take what the
// screen's depth rounds away.
struct EdgeCheck {
    int covered = 0;  // pixels in the band that do not show the bare screen
    std::vector<std::string> faults;
};
EdgeCheck CheckFrameEdge(const XvfbServer& x, int left, int top, double from, double to) {
    const Rgb frame{200, 0, 0};
    const auto shot = x.Grab(left, top, 300, 300);
    EdgeCheck out;
    for (int wy = 0; wy < 300; ++wy)
        for (int wx = 0; wx < 300; ++wx) {
            const double d = std::hypot(wx + 0.5 - 150, wy + 0.5 - 150);
            if (d < from || d > to) continue;
            const std::uint32_t got = shot[static_cast<size_t>(wy) * 300 + wx];
            const std::uint32_t screen = x.ScreenPatternAt(left + wx, top + wy);
            if (got == screen) continue;
            ++out.covered;
            const Rgb p = Split(got), s = Split(screen);
            const int slack = 5 + x.ChannelStep();
            const auto between = [&](int v, int a, int b) {
                return v >= std::min(a, b) - slack && v <= std::max(a, b) + slack;
            };
            if (between(p.r, frame.r, s.r) && between(p.g, frame.g, s.g) && between(p.b, frame.b, s.b)) continue;
            char line[96];
            std::snprintf(line, sizeof line, "(%d, %d): %06x over %06x", wx, wy, got, screen);
            out.faults.emplace_back(line);
        }
    return out;
}

std::string FirstFew(const std::vector<std::string>& faults) {
    std::string out = std::to_string(faults.size()) + " pixels, ";
    for (size_t i = 0; i < faults.size() && i < 5; ++i) out += faults[i] + "; ";
    return out;
}

bool InsideCircle(int wx, int wy) { return std::hypot(wx - 150.0, wy - 150.0) < 128; }
bool InsideRect(int wx, int wy) { return wx >= 11 && wx < 439 && wy >= 11 && wy < 139; }

}  // namespace

TEST_F(MainRoad, PanelAndLensAppearAndTheLensMagnifiesWhereItIsLetGo) {
    const int left = 40, top = 120;
    Start("120\n40\nSlight\nCircle\n");
    ASSERT_TRUE(Until([&] { return IsRed(x.Pixel(305, 450)) && IsPromptGrey(x.Pixel(450, 350)); })) << Stderr();

    // The panel at its stored place, its controls drawn in their boxes.
    int covered = 0;
    for (int wy = 2; wy < 90; wy += 8)
        for (int wx = 2; wx < 175; wx += 8) covered += ShowsScreen(left + wx, top + wy) ? 0 : 1;
    EXPECT_EQ(covered, 11 * 22);
    EXPECT_TRUE(ShowsScreen(left + 178, top + 45));
    EXPECT_TRUE(ShowsScreen(left + 80, top + 93));
    EXPECT_TRUE(ShowsScreen(left - 3, top + 45));
    EXPECT_FALSE(ShowsScreen(left + 150, top - 8));  // the menu bar strip
    for (const Box& b : {kHideButton, kLabel, kComboBox, kCircle, kRect})
        EXPECT_GT(Count(left + b.left, top + b.top, b.width, b.height, IsDark), 10)
            << "control at " << b.left << "," << b.top;
    EXPECT_EQ(ReadFile(SettingsPath()), "120\n40\nSlight\nCircle\n");  // nothing was stored meanwhile

    // The circular lens at (300, 300) with its prompt.
    ExpectCirclePrompt(300, 300);

    // Dragging moves it, showing the frame and the crosshair over the screen.
    PressAndDrag(450, 350, 15, 10, 10);
    const int L = 450, T = 400;
    ASSERT_TRUE(Until([&] { return IsRed(x.Pixel(L + 5, T + 150)); }, 5));
    for (auto [wx, wy] : {std::pair{295, 150}, {150, 5}, {150, 295}}) EXPECT_TRUE(IsRed(x.Pixel(L + wx, T + wy)));
    for (auto [wx, wy] : {std::pair{80, 150}, {150, 80}, {220, 220}, {100, 200}, {60, 100}})
        EXPECT_TRUE(ShowsScreen(L + wx, T + wy)) << "inside the frame at " << wx << "," << wy;
    EXPECT_TRUE(ShowsScreen(450, 350));  // the first place is free again
    // The crosshair: two arms of 20 pixels across (150, 150).
    EXPECT_GE(Count(L + 138, T + 148, 25, 4, IsDark), 15);
    EXPECT_GE(Count(L + 148, T + 138, 4, 25, IsDark), 15);

    // Let go: the screen near the centre, 2.4 times enlarged, inside the frame.
    x.MouseUp(1);
    Match m;
    const auto magnified = [&] {
        m = CompareMagnified(L, T, kCircleSlight, InsideCircle, 6);
        return m.compared > 0 && m.matched >= m.compared * 97 / 100;
    };
    ASSERT_TRUE(Until(magnified, 5)) << m.matched << " of " << m.compared;
    EXPECT_GT(m.compared, 500);
    for (auto [wx, wy] : {std::pair{5, 150}, {295, 150}, {150, 5}, {150, 295}})
        EXPECT_TRUE(IsRed(x.Pixel(L + wx, T + wy)));
    EXPECT_TRUE(ShowsScreen(L + 3, T + 3));
}

TEST_F(MainRoad, RectLensAndTheLargestStepAtTheNextRelease) {
    const int left = 10, top = 50;  // the defaults
    Start("");
    ASSERT_TRUE(Until([&] { return IsPromptGrey(x.Pixel(450, 350)); })) << Stderr();

    ClickControl(left, top, kRect);
    ASSERT_TRUE(Until([&] { return IsRed(x.Pixel(302, 425)) && IsPromptGrey(x.Pixel(320, 370)); })) << Stderr();
    for (auto [sx, sy] : {std::pair{747, 425}, {525, 352}, {525, 497}}) EXPECT_TRUE(IsRed(x.Pixel(sx, sy)));
    EXPECT_TRUE(IsPromptGrey(x.Pixel(735, 485)));
    EXPECT_GT(Count(390, 405, 260, 45, IsBlue), 300);
    EXPECT_TRUE(ShowsScreen(450, 320));  // the circle is gone
    EXPECT_TRUE(ShowsScreen(525, 346));

    // "Largest" from the combo box's list changes nothing on the lens yet.
    ASSERT_TRUE(ChooseLargest(left, top));
    usleep(200000);
    EXPECT_TRUE(IsPromptGrey(x.Pixel(320, 370)));

    // A press and release on the lens: 28 x 10 pixels fill it.
    x.Click(320, 370);
    Match m;
    const auto magnified = [&] {
        m = CompareMagnified(300, 350, kRectLargest, InsideRect, 5);
        return m.compared > 0 && m.matched >= m.compared * 97 / 100;
    };
    ASSERT_TRUE(Until(magnified, 5)) << m.matched << " of " << m.compared;
    EXPECT_GT(m.compared, 1000);
    EXPECT_TRUE(IsRed(x.Pixel(302, 425)));
}

// Under a compositing manager that is slow to take in shape changes
// (xcompmgr), the lens enlarges the screen alone: not the crosshair of the
// drag, and, at a click in place, not its own previous picture.
TEST_F(MainRoad, UnderXcompmgrTheLensEnlargesTheScreenAndNotItself) {
    CompositorProcess compositor(x, "xcompmgr");
    Start("120\n40\nSlight\nCircle\n");
    ASSERT_TRUE(Until([&] { return IsRed(x.Pixel(305, 450)) && IsPromptGrey(x.Pixel(450, 350)); })) << Stderr();
    PressAndDrag(450, 350, 15, 10, 10);
    const int L = 450, T = 400;
    ASSERT_TRUE(Until([&] { return IsRed(x.Pixel(L + 5, T + 150)) && ShowsScreen(L + 80, T + 150); }, 5));
    x.MouseUp(1);
    // The middle of the picture, where the crosshair was.
    const auto middle = [](int wx, int wy) { return std::abs(wx - 150) < 40 && std::abs(wy - 150) < 40; };
    const Match m = UntilMagnified(L, T, kCircleSlight, middle, 1, 99);
    EXPECT_GT(m.compared, 3000);
    EXPECT_GE(m.matched, m.compared * 99 / 100) << m.matched << " of " << m.compared;
}

TEST_F(MainRoad, UnderXcompmgrEachClickInPlaceOnTheRectLensEnlargesTheScreen) {
    CompositorProcess compositor(x, "xcompmgr");
    Start("50\n10\nLargest\nRect\n");
    ASSERT_TRUE(Until([&] { return IsRed(x.Pixel(302, 425)) && IsPromptGrey(x.Pixel(320, 370)); })) << Stderr();
    for (int click = 1; click <= 3; ++click) {
        SCOPED_TRACE("click " + std::to_string(click));
        x.Click(click % 2 ? 320 : 322, 370);  // a little aside each time: xdotool waits for a move
        usleep(300000);
        const Match m = UntilMagnified(300, 350, kRectLargest, InsideRect, 5, 97);
        EXPECT_GT(m.compared, 1000);
        EXPECT_GE(m.matched, m.compared * 97 / 100) << m.matched << " of " << m.compared;
    }
}

TEST_F(MainRoad, HideShowAndFold) {
    const int left = 10, top = 50;
    Start("");
    ASSERT_TRUE(Until([&] { return IsPromptGrey(x.Pixel(450, 350)); })) << Stderr();

    ClickControl(left, top, kHideButton);
    ASSERT_TRUE(Until([&] { return ShowsScreen(305, 450) && ShowsScreen(450, 350); })) << "the lens is hidden";
    // Now "Show". A second click goes a little aside: xdotool's synchronous
    // move waits for a movement that never comes when the pointer is there.
    ClickControl(left, top, kHideButton, 36);
    ASSERT_TRUE(Until([&] { return IsRed(x.Pixel(305, 450)) && IsPromptGrey(x.Pixel(450, 350)); })) << "a new lens";
    ExpectCirclePrompt(300, 300);

    // The fold sets the height, then the width: wait for both.
    ClickControl(left, top, kTriangle);
    ASSERT_TRUE(Until([&] { return ShowsScreen(left + 150, top + 50) && ShowsScreen(left + 102, top + 10); }))
        << "folded to 100 x 22";
    EXPECT_TRUE(ShowsScreen(left + 50, top + 24));
    EXPECT_FALSE(ShowsScreen(left + 50, top + 10));
    EXPECT_GT(Count(left + kLabel.left, top + kLabel.top, kLabel.width, kLabel.height, IsDark), 10);

    ClickControl(left, top, kTriangle, 7);  // a little aside again
    ASSERT_TRUE(Until([&] { return !ShowsScreen(left + 150, top + 50); })) << "unfolded";
    EXPECT_FALSE(ShowsScreen(left + 170, top + 85));
}

TEST_F(MainRoad, MovingThePanelSavesAndQuittingKeepsAllFourLines) {
    int left = 10, top = 50;
    Start("");
    ASSERT_TRUE(Until([&] { return IsPromptGrey(x.Pixel(450, 350)); })) << Stderr();
    ClickControl(left, top, kRect);
    ASSERT_TRUE(ChooseLargest(left, top));

    // The menu bar's height: the strip between the screen and the content.
    int menuBar = 0;
    while (menuBar < 60 && !ShowsScreen(left + 100, top - 1 - menuBar)) ++menuBar;
    ASSERT_GT(menuBar, 5);
    ASSERT_LT(menuBar, 60);

    // Each move of the panel stores its place (the content's top left).
    for (auto [newLeft, newTop] : {std::pair{200, 300}, {420, 20}}) {
        x.Run("xdotool search --name '^Vz$' windowmove " + std::to_string(newLeft) + " " + std::to_string(newTop));
        left = newLeft;
        top = newTop + menuBar;
        const std::string expected = std::to_string(top) + "\n" + std::to_string(left) + "\nLargest\nRect\n";
        EXPECT_TRUE(Until([&] { return ReadFile(SettingsPath()) == expected; }, 5)) << ReadFile(SettingsPath());
        EXPECT_FALSE(ShowsScreen(left + 50, top + 35));
    }

    // "Quit Vizorb" from the "Vizorb" menu ends the program; the file keeps all four lines.
    ASSERT_TRUE(ChooseQuit(left, top, menuBar));
    EXPECT_EQ(program->Wait(10), 0) << Stderr();
    EXPECT_EQ(ReadFile(SettingsPath()), std::to_string(top) + "\n" + std::to_string(left) + "\nLargest\nRect\n");
}

// No compositing manager runs on Xvfb: the frame's smoothed edges must not
// show dark where they lie partly over the screen, in any look of the lens.
// With a picture inside (the prompt, the magnified look), the screen shows
// only beyond the picture's disc of radius 150.
TEST_F(MainRoad, FrameEdgesShowAMixOfFrameAndScreenWithoutACompositor) {
    Start("120\n40\nSlight\nCircle\n");
    ASSERT_TRUE(Until([&] { return IsRed(x.Pixel(305, 450)) && IsPromptGrey(x.Pixel(450, 350)); })) << Stderr();
    EdgeCheck edge = CheckFrameEdge(x, 300, 300, 150.4, 152);
    EXPECT_TRUE(edge.faults.empty()) << "with the prompt: " << FirstFew(edge.faults);

    // Dragged: nothing but the frame and the crosshair, so both edges count.
    PressAndDrag(450, 350, 20, 10, 5);
    ASSERT_TRUE(Until([&] { return IsRed(x.Pixel(400 + 5, 350 + 150)) && ShowsScreen(400 + 80, 350 + 150); }, 5));
    for (auto [from, to] : {std::pair{147.0, 152.0}, {138.0, 143.0}}) {
        edge = CheckFrameEdge(x, 400, 350, from, to);
        EXPECT_GT(edge.covered, 500) << from;
        EXPECT_TRUE(edge.faults.empty()) << "while dragged, from " << from << ": " << FirstFew(edge.faults);
    }

    // Let go: magnified inside, the screen outside.
    x.MouseUp(1);
    ASSERT_TRUE(Until([&] { return !ShowsScreen(400 + 80, 350 + 150); }, 5));
    usleep(200000);
    edge = CheckFrameEdge(x, 400, 350, 150.4, 152);
    EXPECT_TRUE(edge.faults.empty()) << "magnified: " << FirstFew(edge.faults);
}

// Under a compositing manager the smoothed edges of the dragged lens show a
// mix of the frame and the screen, and so do those of the lens held still
// after the compositing manager stops and after it starts again: the lens
// then goes out again, at once, in the form the screen needs. At depths 16
// and 30 too, where the screen's own visual has no alpha channel.
namespace {

struct DepthCase {
    const char* name;
    int depth;
    const char* compositor;
    bool restart;  // stop and start the compositing manager while the lens is held still
};
void PrintTo(const DepthCase& k, std::ostream* os) { *os << k.name; }

const char* const kPicom = "picom --backend xrender --config /dev/null";

class MainRoadAtDepth : public MainRoad, public ::testing::WithParamInterface<DepthCase> {
protected:
    MainRoadAtDepth() : MainRoad(GetParam().depth) {}
};

}  // namespace

TEST_P(MainRoadAtDepth, FrameEdgesShowAMixOfFrameAndScreenUnderACompositor) {
    const DepthCase& k = GetParam();
    auto compositor = std::make_unique<CompositorProcess>(x, k.compositor);
    Start("120\n40\nSlight\nCircle\n");
    ASSERT_TRUE(Until([&] { return IsRed(x.Pixel(305, 450)) && IsPromptGrey(x.Pixel(450, 350)); })) << Stderr();

    PressAndDrag(450, 350, 20, 10, 5);
    ASSERT_TRUE(Until([&] { return IsRed(x.Pixel(400 + 5, 350 + 150)) && ShowsScreen(400 + 80, 350 + 150); }, 5));
    const auto expectEdges = [&](const std::string& when) {
        for (auto [from, to] : {std::pair{147.0, 152.0}, {138.0, 143.0}}) {
            const EdgeCheck edge = CheckFrameEdge(x, 400, 350, from, to);
            EXPECT_GT(edge.covered, 500) << when << ", from " << from;
            EXPECT_TRUE(edge.faults.empty()) << when << ", from " << from << ": " << FirstFew(edge.faults);
        }
    };
    expectEdges("while dragged");
    if (k.restart) {
        const auto expectEdgesLater = [&](const std::string& when) {
            usleep(500000);
            expectEdges(when);
        };
        compositor.reset();
        expectEdgesLater("after the compositing manager stopped");
        compositor = std::make_unique<CompositorProcess>(x, k.compositor);
        expectEdgesLater("after it started again");
    }
    x.MouseUp(1);
}

INSTANTIATE_TEST_SUITE_P(
    UnderACompositor, MainRoadAtDepth,
    ::testing::Values(DepthCase{"Depth16Picom", 16, kPicom, true}, DepthCase{"Depth30Xcompmgr", 30, "xcompmgr", false},
                      DepthCase{"Depth24Picom", 24, kPicom, true}),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

// Compositing managers that paint effects of their own over windows: a
// shadow under each window but where its shape is (picom -c, xcompmgr -c),
// or a dimmed look for windows without the focus, which the lens never has.
// Inside the dragged lens the screen shows as it is, and the released lens
// enlarges the screen alone, at every screen depth.
namespace {

struct EffectCase {
    const char* name;
    int depth;
    std::string compositor;
};
void PrintTo(const EffectCase& k, std::ostream* os) { *os << k.name; }

const std::string kPicomShadows = std::string(kPicom) + " --shadow";

class MainRoadUnderEffects : public MainRoad, public ::testing::WithParamInterface<EffectCase> {
protected:
    MainRoadUnderEffects() : MainRoad(GetParam().depth) {}
};

}  // namespace

TEST_P(MainRoadUnderEffects, TheLensShowsAndEnlargesTheScreenNotItsShadowNorADimmedLook) {
    CompositorProcess compositor(x, GetParam().compositor);
    Start("120\n40\nSlight\nCircle\n");
    ASSERT_TRUE(Until([&] { return IsRed(x.Pixel(305, 450)) && IsPromptGrey(x.Pixel(450, 350)); })) << Stderr();
    PressAndDrag(450, 350, 15, 10, 10);
    const int L = 450, T = 400;
    Match inside;
    EXPECT_TRUE(Until([&] {
        inside = InsideShowsScreen(L, T);
        return IsRed(x.Pixel(L + 5, T + 150)) && inside.matched == inside.compared;
    }, 5)) << "while dragged, " << inside.matched << " of " << inside.compared << " points show the screen; the frame "
           << std::hex << x.Pixel(L + 5, T + 150);
    EXPECT_GT(inside.compared, 600);
    x.MouseUp(1);
    const Match m = UntilMagnified(L, T, kCircleSlight, InsideCircle, 6, 97);
    EXPECT_GT(m.compared, 500);
    EXPECT_GE(m.matched, m.compared * 97 / 100) << "magnified, " << m.matched << " of " << m.compared;
}

INSTANTIATE_TEST_SUITE_P(
    Compositors, MainRoadUnderEffects,
    ::testing::Values(EffectCase{"Depth24PicomShadows", 24, kPicomShadows},
                      EffectCase{"Depth16PicomShadows", 16, kPicomShadows},
                      EffectCase{"Depth30PicomShadows", 30, kPicomShadows},
                      EffectCase{"Depth16XcompmgrShadows", 16, "xcompmgr -c"},
                      EffectCase{"Depth24PicomInactiveOpacity", 24, std::string(kPicom) + " --inactive-opacity 0.8"}),
    [](const ::testing::TestParamInfo<EffectCase>& info) { return std::string(info.param.name); });

// A compositing manager that dies (SIGKILL) while the dragged lens is held
// still: half a second on, its empty inside shows the screen, not black, and
// its smoothed edges no dark pixels.
TEST_F(MainRoad, ACompositorKilledUnderTheIdleLensLeavesNoBlackNorDarkEdges) {
    for (const std::string& command : {kPicomShadows, std::string("xcompmgr -c")}) {
        SCOPED_TRACE(command);
        CompositorProcess compositor(x, command);
        if (!program) {
            Start("120\n40\nSlight\nCircle\n");
            ASSERT_TRUE(Until([&] { return IsPromptGrey(x.Pixel(450, 350)); })) << Stderr();
            PressAndDrag(450, 350, 20, 10, 5);
        }
        ASSERT_TRUE(Until([&] { return IsRed(x.Pixel(400 + 5, 350 + 150)) && ShowsScreen(400 + 80, 350 + 150); }, 5));
        compositor.Stop(SIGKILL);
        usleep(500000);
        const Match inside = InsideShowsScreen(400, 350);
        EXPECT_EQ(inside.matched, inside.compared) << "points inside show the screen";
        for (auto [from, to] : {std::pair{147.0, 152.0}, {138.0, 143.0}}) {
            const EdgeCheck edge = CheckFrameEdge(x, 400, 350, from, to);
            EXPECT_GT(edge.covered, 500) << from;
            EXPECT_TRUE(edge.faults.empty()) << "from " << from << ": " << FirstFew(edge.faults);
        }
    }
    x.MouseUp(1);
}

// A compositing manager that starts just before a click in place: the
// picture enlarges the screen, not the lens's picture before.
TEST_F(MainRoad, ACompositorStartedJustBeforeAClickInPlaceLetsTheLensEnlargeTheScreen) {
    Start("50\n10\nLargest\nRect\n");
    ASSERT_TRUE(Until([&] { return IsRed(x.Pixel(302, 425)) && IsPromptGrey(x.Pixel(320, 370)); })) << Stderr();
    x.Click(320, 370);
    Match m = UntilMagnified(300, 350, kRectLargest, InsideRect, 5, 97);
    ASSERT_GE(m.matched, m.compared * 97 / 100) << "without a compositing manager";
    CompositorProcess compositor(x, "xcompmgr");
    x.Click(322, 370);
    usleep(300000);
    m = UntilMagnified(300, 350, kRectLargest, InsideRect, 5, 97);
    EXPECT_GT(m.compared, 1000);
    EXPECT_GE(m.matched, m.compared * 97 / 100) << m.matched << " of " << m.compared;
}

// The lens is grabbed again in its middle within the pause after a release,
// while its middle is empty and the press passes through to the screen; the
// pointer moves and is let go after the picture is drawn. The lens took no
// press: it neither moves nor keeps its dragged look, and shows the picture.
TEST_F(MainRoad, AGrabDuringThePauseAfterAReleaseLeavesTheLensMagnified) {
    for (const bool compositing : {false, true}) {
        SCOPED_TRACE(compositing ? "under xcompmgr" : "without a compositing manager");
        std::unique_ptr<CompositorProcess> compositor;
        if (compositing) compositor = std::make_unique<CompositorProcess>(x, "xcompmgr");
        if (!program) {
            Start("120\n40\nSlight\nCircle\n");
            ASSERT_TRUE(Until([&] { return IsPromptGrey(x.Pixel(450, 350)); })) << Stderr();
        }
        // From (300, 300) to (400, 350), then to (450, 400).
        const int L = compositing ? 450 : 400, T = compositing ? 400 : 350;
        if (compositing)
            PressAndDrag(550, 500, 10, 10, 5);
        else
            PressAndDrag(450, 350, 20, 10, 5);
        ASSERT_TRUE(Until([&] { return IsRed(x.Pixel(L + 5, T + 150)); }, 5));
        x.MouseUp(1);
        usleep(50000);
        x.MouseDown(1);
        for (int i = 1; i <= 6; ++i) {
            x.MoveMouse(L + 150 + 3 * i, T + 100 + 2 * i);
            usleep(20000);
        }
        usleep(300000);
        x.MouseUp(1);
        const Match m = UntilMagnified(L, T, kCircleSlight, InsideCircle, 6, 97);
        EXPECT_GT(m.compared, 500);
        EXPECT_GE(m.matched, m.compared * 97 / 100) << m.matched << " of " << m.compared;
    }
}
