// The overlay window on a real X server (Xvfb, mostly without a compositing manager): the
// probe program shows a 200 x 100 overlay whose left half is drawn red. Drawn
// pixels show and take clicks; elsewhere the root picture shows and clicks
// pass; the shape follows the drawing; drags report the pointer's movement.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Xvfb.h"

namespace {

using testsupport::XvfbServer;

constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;

// The probe, started against the server; ended when the object goes.
class Probe {
public:
    Probe(const XvfbServer& x, const std::string& log, int left, int top, bool ignoreClicks,
          const std::string& alpha = "1")
        : log_(log), err_(log + ".stderr") {
        const std::string l = std::to_string(left), t = std::to_string(top), ig = ignoreClicks ? "1" : "0";
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) dup2(fd, 2);
            setenv("DISPLAY", x.Display().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            execl(OVERLAY_PROBE, OVERLAY_PROBE, log.c_str(), l.c_str(), t.c_str(), ig.c_str(), alpha.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Probe() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!testsupport::WaitFor([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5.0)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        std::istringstream in(testsupport::ReadFile(log_));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::string Stderr() const { return testsupport::ReadFile(err_); }
    bool Has(const std::string& prefix) const {
        for (const auto& l : Lines())
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }

private:
    std::string log_, err_;
    pid_t pid_ = -1;
};

class OverlayWindowE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        x_ = std::make_unique<XvfbServer>(1024, 768);
        x_->PaintRootPattern();
    }
    static void TearDownTestSuite() { x_.reset(); }
    void SetUp() override { dir_ = testsupport::MakeTempDir("overlaywindow-e2e"); }
    void TearDown() override { testsupport::RemoveTree(dir_); }

    // Starts the probe at (left, top) and waits until its red half shows.
    std::unique_ptr<Probe> Start(int left, int top, bool ignoreClicks) {
        // The pointer is parked where no test goes: a synchronous move to the
        // pointer's own position would wait for a motion that never comes.
        x_->Run("xdotool mousemove 1 1");
        auto p = std::make_unique<Probe>(*x_, dir_ + "/events.log", left, top, ignoreClicks);
        EXPECT_TRUE(testsupport::WaitFor([&] { return p->Has("ready"); }));
        EXPECT_TRUE(testsupport::WaitFor([&] { return x_->Pixel(left + 50, top + 50) == kRed; }));
        return p;
    }

    // Every pixel of the screen area around the window is red where the
    // window's drawn rectangle is and the root picture elsewhere.
    void ExpectScreen(int x0, int y0, int w, int h, int drawnLeft, int drawnTop, std::uint32_t drawn) {
        auto px = x_->Grab(x0, y0, w, h);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int sx = x0 + x, sy = y0 + y;
                const bool inside = sx >= drawnLeft && sx < drawnLeft + 100 && sy >= drawnTop && sy < drawnTop + 100;
                const std::uint32_t want = inside ? drawn : XvfbServer::PatternAt(sx, sy);
                if (px[static_cast<size_t>(y) * w + x] != want && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << sx << "," << sy << " is " << std::hex << px[y * w + x] << ", not "
                                  << want;
            }
        EXPECT_EQ(wrong, 0);
    }

    static std::unique_ptr<XvfbServer> x_;
    std::string dir_;
};

std::unique_ptr<XvfbServer> OverlayWindowE2E::x_;

// With a compositing manager too: clicks pass everywhere but the drawn
// pixels.
TEST_F(OverlayWindowE2E, DrawnPixelsShowAndTakeClicksWhileTheRestShowsAndPassesTheScreen) {
    for (const bool compositing : {false, true}) {
        SCOPED_TRACE(compositing ? "under xcompmgr" : "without a compositing manager");
        std::unique_ptr<testsupport::CompositorProcess> compositor;
        if (compositing) compositor = std::make_unique<testsupport::CompositorProcess>(*x_, "xcompmgr");
        auto probe = Start(300, 200, false);
        ExpectScreen(280, 180, 240, 140, 300, 200, kRed);

        x_->Click(compositing ? 452 : 450, 250);  // undrawn: passes to the root window
        x_->Click(compositing ? 352 : 350, 250);  // drawn: reaches the overlay
        ASSERT_TRUE(testsupport::WaitFor([&] { return probe->Has("up"); }));
        std::vector<std::string> downs;
        for (const auto& l : probe->Lines())
            if (l.rfind("down", 0) == 0) downs.push_back(l);
        const std::string x = compositing ? "352" : "350";
        EXPECT_EQ(downs, std::vector<std::string>{"down " + x + " 250 1"});
        EXPECT_TRUE(probe->Has("up " + x + " 250 1 window 300 200"));

        // The release drew the right half instead: the shape follows the drawing.
        ASSERT_TRUE(testsupport::WaitFor([&] { return x_->Pixel(450, 250) == kBlue; }));
        ExpectScreen(280, 180, 240, 140, 400, 200, kBlue);
    }
}

TEST_F(OverlayWindowE2E, DragReportsThePointersMovementAndTheWindowFollows) {
    auto probe = Start(300, 200, false);
    x_->Drag(360, 260, 430, 310, 10);
    ASSERT_TRUE(testsupport::WaitFor([&] { return probe->Has("up"); }));
    double sumX = 0, sumY = 0;
    int drags = 0;
    for (const auto& l : probe->Lines()) {
        float x, y, dx, dy;
        if (std::sscanf(l.c_str(), "drag %f %f %f %f", &x, &y, &dx, &dy) == 4) {
            sumX += dx;
            sumY += dy;
            ++drags;
        }
    }
    EXPECT_GE(drags, 2);
    EXPECT_DOUBLE_EQ(sumX, 70);
    EXPECT_DOUBLE_EQ(sumY, 50);
    EXPECT_TRUE(probe->Has("up 430 310 1 window 370 250"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return x_->Pixel(480, 300) == kBlue; }));
    ExpectScreen(280, 180, 320, 200, 470, 250, kBlue);
}

TEST_F(OverlayWindowE2E, AnErrorInAHandlerIsReportedAndEventsGoOn) {
    auto probe = Start(300, 200, false);
    x_->Click(340, 240, 2);  // xdotool's button 2 is the middle one
    // The release after the failed press is handled: it draws the right half.
    ASSERT_TRUE(testsupport::WaitFor([&] { return probe->Has("up 340 240 3"); }));
    ASSERT_TRUE(testsupport::WaitFor([&] { return x_->Pixel(450, 250) == kBlue; }));
    x_->Click(450, 250);
    ASSERT_TRUE(testsupport::WaitFor([&] { return probe->Has("down 450 250 1"); }));
    EXPECT_FALSE(probe->Has("down 340 240"));
    EXPECT_NE(probe->Stderr().find("OverlayWindowZolt.MouseDown"), std::string::npos) << probe->Stderr();
    EXPECT_NE(probe->Stderr().find("middle button"), std::string::npos);
}

TEST_F(OverlayWindowE2E, IgnoringClicksLetsEvenDrawnPixelsPassThem) {
    auto probe = Start(300, 200, true);
    x_->Click(350, 250);
    usleep(500000);
    EXPECT_FALSE(probe->Has("down"));
    EXPECT_FALSE(probe->Has("up"));
    ExpectScreen(280, 180, 240, 140, 300, 200, kRed);
}

}  // namespace

namespace {

// Red drawn partly transparent over the screen. Without a compositing
// manager the server shows a window's pixels unblended: a half-transparent
// pixel shows at the full colour (its premultiplied value would show it half
// dark, darker than the red and the screen), a faint one leaves the shape.
// With one (a client owns _NET_WM_CM_S0) the window's pixels keep their
// alpha for it to blend: Xvfb itself shows them premultiplied, half dark.
TEST_F(OverlayWindowE2E, PartlyTransparentPixelsFollowWhetherACompositorBlendsThem) {
    struct Case {
        const char* alpha;
        bool compositor;
        std::uint32_t low, high;  // the red channel's range, or
        bool screen;              // the screen shows instead
    } const cases[] = {
        {"0.5", false, 0xF8, 0xFF, false},
        {"0.2", false, 0, 0, true},
        {"0.5", true, 0x78, 0x88, false},
        {"1", false, 0xFF, 0xFF, false},
        {"1", true, 0xFF, 0xFF, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string("alpha ") + k.alpha + (k.compositor ? " with" : " without") + " a compositor");
        std::unique_ptr<testsupport::SelectionOwner> manager;
        if (k.compositor) manager = std::make_unique<testsupport::SelectionOwner>(*x_, "_NET_WM_CM_S0");
        x_->Run("xdotool mousemove 1 1");
        auto probe = std::make_unique<Probe>(*x_, dir_ + "/events.log", 300, 200, true, k.alpha);
        ASSERT_TRUE(testsupport::WaitFor([&] { return probe->Has("ready"); }));
        const auto shows = [&] {
            const std::uint32_t p = x_->Pixel(350, 250);
            if (k.screen) return p == XvfbServer::PatternAt(350, 250);
            return (p >> 16) >= k.low && (p >> 16) <= k.high && (p & 0xFFFF) == 0;
        };
        EXPECT_TRUE(testsupport::WaitFor(shows, 3)) << std::hex << x_->Pixel(350, 250);
        probe.reset();
        ASSERT_TRUE(testsupport::WaitFor([&] { return x_->Pixel(350, 250) == XvfbServer::PatternAt(350, 250); }));
    }
}

}  // namespace

namespace {

using testsupport::CompositorProcess;

bool FullRed(std::uint32_t p) { return (p >> 16) >= 0xF0 && (p & 0xFFFF) == 0; }
// Whether p is colour drawn at opacity alpha over screen, blended, each
// channel within slack.
bool Blended(std::uint32_t p, std::uint32_t colour, std::uint32_t screen, double alpha, int slack) {
    for (int shift : {16, 8, 0}) {
        const double want = alpha * (colour >> shift & 255) + (1 - alpha) * (screen >> shift & 255);
        if (std::abs(static_cast<double>(p >> shift & 255) - want) > slack) return false;
    }
    return true;
}

const char* const kCompositors[] = {"xcompmgr", "picom --backend xrender --config /dev/null"};

// A compositing manager may keep showing a window's old pixels where its
// shape has shrunk: a flush that only leaves pixels out must send them as
// transparent too, or the screen there keeps the old drawing (and a capture
// of the screen takes it in).
TEST_F(OverlayWindowE2E, AFlushThatOnlyRemovesPixelsShowsTheScreenUnderEveryCompositor) {
    for (const char* command : kCompositors) {
        SCOPED_TRACE(command);
        CompositorProcess compositor(*x_, command);
        auto probe = Start(300, 200, false);
        x_->Click(350, 250, 3);  // the right button: the release clears the window
        ASSERT_TRUE(testsupport::WaitFor([&] { return probe->Has("up 350 250 2"); }));
        usleep(300000);
        int wrong = 0;
        const auto shot = x_->Grab(300, 200, 200, 100);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) wrong += shot[y * 200 + x] != XvfbServer::PatternAt(300 + x, 200 + y);
        EXPECT_EQ(wrong, 0) << "of 20000 pixels still show the old drawing";
    }
}

// The window is sent in the form the screen needs now: when a compositing
// manager starts, a half-transparent pixel blends with the screen; when it
// stops, it shows at full colour, without a new flush.
TEST_F(OverlayWindowE2E, TheIdleWindowFollowsACompositorThatStartsOrStops) {
    x_->Run("xdotool mousemove 1 1");
    auto probe = std::make_unique<Probe>(*x_, dir_ + "/events.log", 300, 200, true, "0.5");
    ASSERT_TRUE(testsupport::WaitFor([&] { return probe->Has("ready"); }));
    const std::uint32_t screen = XvfbServer::PatternAt(350, 250);
    ASSERT_TRUE(testsupport::WaitFor([&] { return FullRed(x_->Pixel(350, 250)); }, 3)) << std::hex << x_->Pixel(350, 250);
    for (const char* command : kCompositors) {
        SCOPED_TRACE(command);
        auto compositor = std::make_unique<CompositorProcess>(*x_, command);
        EXPECT_TRUE(testsupport::WaitFor([&] { return Blended(x_->Pixel(350, 250), 0xFF0000, screen, 0.5, 8); }, 5))
            << "started: " << std::hex << x_->Pixel(350, 250);
        compositor.reset();
        EXPECT_TRUE(testsupport::WaitFor([&] { return FullRed(x_->Pixel(350, 250)); }, 5))
            << "stopped: " << std::hex << x_->Pixel(350, 250);
    }
}

// The pixels last flushed come back after another window covered them and
// went. On a server without the Composite extension nothing keeps a
// window's pixels while it is covered. Covered in full, the window becomes
// unexposed and exposed again; covered in part, it only gets an expose
// event, which came after its last put (one that came before a put needs
// no repaint).
TEST(OverlayWindowUncovered, DrawnPixelsComeBackWhenAWindowThatCoveredThemGoes) {
    XvfbServer x(640, 480, 24, {"-extension", "Composite"});
    x.PaintRootPattern();
    const std::string dir = testsupport::MakeTempDir("overlaywindow-expose");
    Probe probe(x, dir + "/events.log", 300, 200, true);
    ASSERT_TRUE(testsupport::WaitFor([&] { return probe.Has("ready") && x.Pixel(340, 240) == kRed; }));
    xcb_connection_t* c = xcb_connect(x.Display().c_str(), nullptr);
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    struct Cover {
        const char* name;
        std::int16_t left, top;
        std::uint16_t width, height;
    } const covers[] = {{"in full", 280, 180, 240, 140}, {"in part", 320, 220, 40, 40}};
    for (int round = 0; round < 2; ++round)
        for (const Cover& k : covers) {
            SCOPED_TRACE(std::string("covered ") + k.name + ", round " + std::to_string(round));
            const xcb_window_t cover = xcb_generate_id(c);
            const std::uint32_t values[] = {0x00FF00, 1};  // green background, override-redirect
            xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, s->root, k.left, k.top, k.width, k.height, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                              XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            xcb_map_window(c, cover);
            xcb_flush(c);
            ASSERT_TRUE(testsupport::WaitFor([&] { return x.Pixel(340, 240) == 0x00FF00; }));
            xcb_destroy_window(c, cover);
            xcb_flush(c);
            EXPECT_TRUE(testsupport::WaitFor([&] { return x.Pixel(340, 240) == kRed; }, 3))
                << std::hex << x.Pixel(340, 240);
            const auto shot = x.Grab(300, 200, 200, 100);
            int wrong = 0;
            for (int y = 0; y < 100; ++y)
                for (int i = 0; i < 200; ++i)
                    wrong += shot[y * 200 + i] != (i < 100 ? kRed : XvfbServer::PatternAt(300 + i, 200 + y));
            EXPECT_EQ(wrong, 0);
        }
    xcb_disconnect(c);
    testsupport::RemoveTree(dir);
}

// At depths 16 and 30 the screen's own visual has no alpha channel; the
// window gets the 32-bit visual that the Composite extension offers there
// too. Under a compositing manager its partly transparent pixels blend with
// the screen; without one they show at full colour or leave the shape.
TEST(OverlayWindowAtDepth, PartlyTransparentPixelsBlendUnderACompositorAndShowUnblendedWithout) {
    for (int depth : {16, 30}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        XvfbServer x(640, 480, depth);
        x.PaintRootPattern();
        const std::string dir = testsupport::MakeTempDir("overlaywindow-depth");
        const int slack = 8 + 2 * x.ChannelStep();
        for (const bool compositing : {true, false}) {
            std::unique_ptr<CompositorProcess> compositor;
            if (compositing) compositor = std::make_unique<CompositorProcess>(x, "xcompmgr");
            for (const char* alpha : {"0.5", "0.2"}) {
                SCOPED_TRACE(std::string("alpha ") + alpha + (compositing ? " under xcompmgr" : " alone"));
                auto probe = std::make_unique<Probe>(x, dir + "/events.log", 300, 200, true, alpha);
                ASSERT_TRUE(testsupport::WaitFor([&] { return probe->Has("ready"); })) << probe->Stderr();
                const std::uint32_t screen = x.ScreenPatternAt(350, 250);
                const double a = std::strtod(alpha, nullptr);
                const auto shows = [&] {
                    const std::uint32_t p = x.Pixel(350, 250);
                    if (!compositing) return a < 0.25 ? p == screen : FullRed(p);
                    return Blended(p, 0xFF0000, screen, a, slack);
                };
                EXPECT_TRUE(testsupport::WaitFor(shows, 3))
                    << std::hex << x.Pixel(350, 250) << " over " << screen << "; " << probe->Stderr();
                probe.reset();
            }
        }
        testsupport::RemoveTree(dir);
    }
}

}  // namespace
