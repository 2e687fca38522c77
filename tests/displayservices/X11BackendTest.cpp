// The X11 backend against a private Xvfb whose screen holds two monitors side
// by side and a known root picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "TwoMonitorServer.h"
#include "Xvfb.h"
#include "displayservices/CopyBits.h"
#include "displayservices/Devices.h"
#include "displayservices/FullScreenReader.h"
#include "displayservices/Offscreen.h"

namespace {

using testsupport::XvfbServer;

class X11Displays : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = StartTwoMonitorServer(); }
    static void TearDownTestSuite() { server.reset(); }

    static std::unique_ptr<XvfbServer> server;
};

std::unique_ptr<XvfbServer> X11Displays::server;

std::uint32_t RgbAt(const ds::PixMap& pm, int x, int y) {
    const std::uint8_t* p = pm.baseAddr + (y - pm.bounds.top) * pm.rowBytes + (x - pm.bounds.left) * 4;
    return std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Copies every device's part of area into off (in screen coordinates).
void CopyFromEachDevice(ds::Offscreen* off, const ds::Rect& area) {
    for (const ds::Device* d = ds::FirstDevice(); d; d = ds::NextDevice(d)) {
        ds::Rect piece;
        if (ds::SectRect(ds::DevicePixMap(d)->bounds, area, piece))
            ds::CopyBits(ds::DevicePixMap(d), &off->pixMap, piece, piece);
    }
}

// The number of pixels of area in off that are not expected(x, y).
template <class Expected>
int WrongPixels(const ds::Offscreen* off, const ds::Rect& area, Expected expected) {
    int wrong = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (RgbAt(off->pixMap, x, y) != expected(x, y) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << RgbAt(off->pixMap, x, y);
    return wrong;
}

TEST_F(X11Displays, DevicesAreTheMonitorsInTheServersOrder) {
    const ds::Device* a = ds::FirstDevice();
    ASSERT_NE(a, nullptr);
    const ds::Device* b = ds::NextDevice(a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ds::NextDevice(b), nullptr);
    EXPECT_EQ(ds::DevicePixMap(a)->bounds, (ds::Rect{0, 0, 1024, 640}));
    EXPECT_EQ(ds::DevicePixMap(b)->bounds, (ds::Rect{0, 640, 1024, 1280}));
    EXPECT_EQ(ds::DevicePixMap(a)->pixelSize, 32);
    EXPECT_EQ(ds::MainDevice(), a);
    EXPECT_EQ(ds::MainDisplayId(), a->id);

    ds::DisplayId list[ds::kMaxDisplays];
    std::uint32_t count = 0;
    ASSERT_EQ(ds::ActiveDisplayList(ds::kMaxDisplays, list, &count), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(list[0], a->id);
    EXPECT_EQ(list[1], b->id);
    EXPECT_NE(a->id, 0u);
    EXPECT_NE(a->id, b->id);
}

TEST_F(X11Displays, CopyBitsReadsTheScreenFromEachMonitorItMeets) {
    // A small area across both monitors (one plain request each), and a whole
    // monitor (through shared memory).
    for (ds::Rect area : {ds::Rect{100, 600, 150, 680}, ds::Rect{0, 640, 1024, 1280}}) {
        ds::Offscreen* off = nullptr;
        ASSERT_EQ(ds::NewOffscreen(&off, 32, area, 0), 0);
        CopyFromEachDevice(off, area);
        EXPECT_EQ(WrongPixels(off, area, XvfbServer::PatternAt), 0);
        ds::DisposeOffscreen(off);
    }
}

TEST_F(X11Displays, CopiesInsideAnAnnouncedAreaShowTheScreenAsItWasAnnounced) {
    const auto plain = [](int, int) { return std::uint32_t{0x123456}; };
    const ds::Rect announced{100, 600, 140, 700};  // across both monitors
    const ds::Rect inside{110, 620, 130, 660}, outside{300, 600, 310, 700};
    ds::Offscreen* off = nullptr;
    ASSERT_EQ(ds::NewOffscreen(&off, 32, ds::Rect{0, 0, 1024, 1280}, 0), 0);

    ds::BeginScreenCopies(announced);
    CopyFromEachDevice(off, announced);
    EXPECT_EQ(WrongPixels(off, announced, XvfbServer::PatternAt), 0);
    // The screen changes: copies inside the announced area still show it as
    // it was, those outside show it as it is.
    ASSERT_EQ(server->Run("xsetroot -solid '#123456'"), 0);
    CopyFromEachDevice(off, inside);
    EXPECT_EQ(WrongPixels(off, inside, XvfbServer::PatternAt), 0);
    CopyFromEachDevice(off, outside);
    EXPECT_EQ(WrongPixels(off, outside, plain), 0);
    ds::EndScreenCopies();

    CopyFromEachDevice(off, inside);
    EXPECT_EQ(WrongPixels(off, inside, plain), 0);
    server->PaintRootPattern();
    ds::DisposeOffscreen(off);
}

// The number of pixels of a read-back of the display at (left, 0) that are
// not the screen's, opaque, bottom row first.
int WrongReadBack(const std::vector<std::uint8_t>& buffer, int left, int w, int h) {
    int wrong = 0;
    for (int row = 0; row < h; ++row) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = buffer.data() + (static_cast<std::size_t>(row) * w + x) * 4;
            const std::uint32_t expected = XvfbServer::PatternAt(left + x, h - 1 - row);
            const std::uint32_t got = std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
            if ((got != expected || p[3] != 0xFF) && wrong++ < 5) ADD_FAILURE() << "pixel " << x << ", row " << row;
        }
    }
    return wrong;
}

TEST_F(X11Displays, FullScreenReadBackGivesTheMonitorBottomUpAndOpaque) {
    const ds::Device* b = ds::NextDevice(ds::FirstDevice());
    ASSERT_NE(b, nullptr);
    ds::FullScreenReader* reader = ds::OpenFullScreenReader(b->id);
    ASSERT_NE(reader, nullptr);
    std::int32_t w = 0, h = 0;
    ds::FullScreenReaderViewport(reader, &w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 1024);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(w) * h * 4);
    ASSERT_TRUE(ds::ReadFullScreenPixels(reader, buffer.data()));
    ds::CloseFullScreenReader(reader);
    EXPECT_EQ(WrongReadBack(buffer, 640, w, h), 0);
    EXPECT_EQ(ds::OpenFullScreenReader(0), nullptr);
}

TEST_F(X11Displays, ReadersOpenAtOnceEachGetTheirDisplay) {
    const ds::Device* a = ds::FirstDevice();
    ASSERT_NE(a, nullptr);
    const ds::Device* b = ds::NextDevice(a);
    ASSERT_NE(b, nullptr);
    const std::size_t bytes = 640 * 1024 * 4;
    std::vector<std::uint8_t> first(bytes), second(bytes);

    // One reader given up unread, then two open together, read in the other
    // order.
    ds::CloseFullScreenReader(ds::OpenFullScreenReader(a->id));
    ds::FullScreenReader* ra = ds::OpenFullScreenReader(a->id);
    ds::FullScreenReader* rb = ds::OpenFullScreenReader(b->id);
    ASSERT_NE(ra, nullptr);
    ASSERT_NE(rb, nullptr);
    ASSERT_TRUE(ds::ReadFullScreenPixels(rb, second.data()));
    ASSERT_TRUE(ds::ReadFullScreenPixels(ra, first.data()));
    EXPECT_EQ(WrongReadBack(first, 0, 640, 1024), 0);
    EXPECT_EQ(WrongReadBack(second, 640, 640, 1024), 0);
    // A reader reads afresh at a second call.
    std::fill(first.begin(), first.end(), 0);
    ASSERT_TRUE(ds::ReadFullScreenPixels(ra, first.data()));
    EXPECT_EQ(WrongReadBack(first, 0, 640, 1024), 0);
    ds::CloseFullScreenReader(ra);
    ds::CloseFullScreenReader(rb);
}

}  // namespace
