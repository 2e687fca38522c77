// The capture functions on displays held in memory, through a fake host.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "capture/OffscreenBuffer.h"
#include "capture/PluginEntry.h"
#include "capture/ScreenCapture.h"
#include "displayservices/MemoryBackend.h"
#include "displayservices/Offscreen.h"

namespace {

using capture::CaptureDisplayByIndex;
using capture::CaptureMainDisplay;
using capture::CaptureScreenRect;
using capture::CaptureScreenRectScaled;

// Every pixel tells where it is: red the x, green the y, blue the display.
std::uint32_t Coordinates(std::int32_t x, std::int32_t y, std::uint32_t display) {
    // Only the low 8 bits of x and y are kept: (300, 5) on display 1 gives 0x2C0501. The display
    // id is ORed in unmasked, so it lands in blue only while it stays below 256.
    return (static_cast<std::uint32_t>(x) & 0xFF) << 16 | (static_cast<std::uint32_t>(y) & 0xFF) << 8 | display;
}

// A rectangle in screen coordinates: left, top, width and height.
struct Area {
    std::int32_t x, y, w, h;
};

class ScreenCapture : public ::testing::Test {
protected:
    // Runs the plug-in's entry once for the whole suite, with the fake host answering its
    // look-ups.
    static void SetUpTestSuite() { REALPluginMain(&FakeHost::Lookup); }
    // Each test installs its own memory backend, and TearDown removes it, so no display carries
    // over into the next test.
    void SetUp() override { ds::UseBackend(&mem); }
    void TearDown() override { ds::UseBackend(nullptr); }

    // The id painted into blue is the number of displays plus one, so 1 for the first display and
    // 2 for the second. The tests expect this to match the id the backend returns.
    ds::DisplayId AddDisplay(const Area& a) {
        const auto id = static_cast<std::uint32_t>(mem.displays.size() + 1);
        return mem.AddDisplay(a.x, a.y, a.w, a.h,
                              [id](std::int32_t x, std::int32_t y) { return 0xFF000000u | Coordinates(x, y, id); });
    }

    // Expects picture to be display's pixels, top row first.
    static void ExpectDisplay(const CapturedPicture& picture, const Area& display, ds::DisplayId id) {
        // The ASSERTs stop at the first wrong size or pixel, and name that pixel's x and y.
        ASSERT_EQ(picture.width, display.w);
        ASSERT_EQ(picture.height, display.h);
        for (int y = 0; y < display.h; ++y)
            for (int x = 0; x < display.w; ++x)
                ASSERT_EQ(picture.Rgb(x, y), Coordinates(display.x + x, display.y + y, id)) << x << "," << y;
    }

    ds::MemoryBackend mem;
};

struct RectCase {
    const char* name;
    std::vector<Area> displays;
    Area capture;
};

class CaptureScreenRectCases : public ScreenCapture, public ::testing::WithParamInterface<RectCase> {};

// Each pixel of the picture is the screen pixel at its offset from (left,
// top), taken from the last display that shows it, or black where none does.
TEST_P(CaptureScreenRectCases, PiecesTheRectangleTogetherFromEveryDisplayItMeets) {
    const RectCase& c = GetParam();
    for (const Area& d : c.displays) AddDisplay(d);
    // A port is made current before capturing, so the test can check below that the capture puts
    // it back.
    ds::Offscreen* port = nullptr;
    ASSERT_EQ(ds::NewOffscreen(&port, 32, ds::Rect{0, 0, 1, 1}, 0), 0);
    ds::SetPort(port);

    auto picture = Taken(CaptureScreenRect(c.capture.x, c.capture.y, c.capture.w, c.capture.h));

    EXPECT_EQ(ds::CurrentPort(), port);  // set back
    ds::SetPort(nullptr);
    ds::DisposeOffscreen(port);
    ASSERT_NE(picture, nullptr);
    // Bounds read top, left, bottom, right and start at zero for a rectangle: a 12 x 7 capture
    // gives {0, 0, 7, 12}.
    EXPECT_EQ(picture->bounds, (ds::Rect{0, 0, static_cast<std::int16_t>(c.capture.h),
                                         static_cast<std::int16_t>(c.capture.w)}));
    EXPECT_EQ(picture->depth, 32);
    EXPECT_EQ(picture->flag, 1);
    for (int y = 0; y < c.capture.h; ++y) {
        for (int x = 0; x < c.capture.w; ++x) {
            const std::int32_t sx = c.capture.x + x, sy = c.capture.y + y;
            // Stays black (0) unless a display covers the pixel. A later display overwrites an
            // earlier one, so the last one that covers the pixel wins.
            std::uint32_t expected = 0;
            for (std::size_t i = 0; i < c.displays.size(); ++i) {
                const Area& d = c.displays[i];
                if (sx >= d.x && sy >= d.y && sx < d.x + d.w && sy < d.y + d.h)
                    expected = Coordinates(sx, sy, static_cast<std::uint32_t>(i + 1));
            }
            ASSERT_EQ(picture->Rgb(x, y), expected) << x << "," << y;
            // The pixel's first byte is 0, even though every display pixel carries alpha 0xFF.
            ASSERT_EQ(picture->PixelBytes(x, y)[0], 0);
        }
    }
}

// In StraddlingTwoDisplays, columns 90 to 99 come from display 1 and columns 100 to 109 from
// display 2. In DisplayAtNegativeCoordinates, the capture spans x -3 to 2 and y -2 to 1: pixels
// with both x and y negative come from display 1, pixels with both x and y at least 0 come from
// display 2, and the rest are black.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureScreenRectCases,
    ::testing::Values(RectCase{"OutsideEveryDisplay", {{0, 0, 100, 100}}, {300, -50, 12, 7}},
                      RectCase{"StraddlingTwoDisplays", {{0, 0, 100, 100}, {100, 0, 100, 100}}, {90, 10, 20, 5}},
                      RectCase{"OverADisplaysEdge", {{0, 0, 100, 100}}, {-5, 95, 10, 10}},
                      RectCase{"DisplayAtNegativeCoordinates", {{-50, -40, 50, 40}, {0, 0, 10, 10}}, {-3, -2, 6, 4}},
                      RectCase{"MirroredDisplaysLaterWins", {{0, 0, 10, 10}, {0, 0, 10, 10}}, {2, 2, 4, 4}}),
    [](const ::testing::TestParamInfo<RectCase>& info) { return std::string(info.param.name); });

// 32767 + 1 wraps in 16 bits to -32768, which puts the source's right before its left. The picture
// keeps the asked 1 x 10 size but stays black, and no area is read, even from the display that
// sits at -32768.
TEST_F(ScreenCapture, CoordinatesWrapAtSixteenBitsLeavingAnEmptySource) {
    AddDisplay({32700, 0, 67, 10});
    AddDisplay({-32768, 0, 10, 10});
    // left 32767 + width 1 gives a source whose right is -32768: empty.
    auto picture = Taken(CaptureScreenRect(32767, 0, 1, 10));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 1);
    EXPECT_EQ(picture->height, 10);
    for (int y = 0; y < 10; ++y) EXPECT_EQ(picture->Rgb(0, y), 0u);
    EXPECT_TRUE(mem.areaReads.empty());
}

// A zero source width or height still gives a black picture at the destination size, 6 x 4, and
// reads no area.
TEST_F(ScreenCapture, ScaledCaptureWithNoWidthOrHeightIsBlackAndReadsNothing) {
    AddDisplay({0, 0, 100, 100});
    for (auto [w, h] : {std::pair{0, 10}, std::pair{10, 0}}) {
        auto picture = Taken(CaptureScreenRectScaled(5, 5, w, h, 6, 4));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->width, 6);
        EXPECT_EQ(picture->height, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) EXPECT_EQ(picture->Rgb(x, y), 0u);
    }
    EXPECT_TRUE(mem.areaReads.empty());
}

TEST_F(ScreenCapture, ScaledCaptureStretchesEachPieceToItsScaledPlace) {
    // The display starts 10 pixels right of the capture's left: a 100 x 50
    // area into 200 x 100 puts its piece at 20.
    AddDisplay({10, 0, 200, 100});
    auto picture = Taken(CaptureScreenRectScaled(0, 0, 100, 50, 200, 100));
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->width, 200);
    ASSERT_EQ(picture->height, 100);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            // Each destination pixel at or beyond 20 maps back at half scale: x 25, y 7 reads the
            // screen at (10 + 2, 3).
            const std::uint32_t expected = x < 20 ? 0 : Coordinates(10 + (x - 20) / 2, y / 2, 1);
            ASSERT_EQ(picture->Rgb(x, y), expected) << x << "," << y;
        }
    }
}

TEST_F(ScreenCapture, DisplayReadBackFlipsRowsAndStoresZeroRedGreenBlue) {
    AddDisplay({0, 0, 20, 20});
    mem.AddDisplay(20, 0, 3, 2, [](std::int32_t x, std::int32_t y) {
        if (x == 20 && y == 0) return 0xFF332211u;                          // top left: red 33, green 22, blue 11
        return 0x7F000000u | Coordinates(x, y, 2);                          // alpha not opaque
    });
    // mainIndex counts from 0 in the backend's display list, so 1 picks the second display, id 2.
    mem.mainIndex = 1;
    auto picture = Taken(CaptureMainDisplay());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(mem.displayReads, (std::vector<ds::DisplayId>{2}));
    EXPECT_TRUE(mem.areaReads.empty());
    ASSERT_EQ(picture->bounds, (ds::Rect{0, 0, 2, 3}));
    EXPECT_EQ(picture->depth, 32);
    EXPECT_EQ(picture->flag, 1);
    const std::uint8_t* topLeft = picture->PixelBytes(0, 0);
    // Each pixel is stored as the bytes 0, R, G, B, so red 33 sits at byte 1.
    EXPECT_EQ(std::vector<int>(topLeft, topLeft + 4), (std::vector<int>{0x00, 0x33, 0x22, 0x11}));
    EXPECT_EQ(picture->PixelBytes(2, 1)[0], 0);  // the alpha is dropped
    EXPECT_EQ(picture->Rgb(2, 1), Coordinates(22, 1, 2));
    // Row 0 of the picture holds the display's top row (y 0), and row 1 holds y 1.
    EXPECT_EQ(picture->Rgb(1, 0), Coordinates(21, 0, 2));
    // The read-back's offscreen is asked for once, in ordinary memory.
    ASSERT_EQ(mem.offscreenRequests.size(), 1u);
    EXPECT_EQ(mem.offscreenRequests[0].flags & ds::kUseTempMem, 0u);
}

TEST_F(ScreenCapture, MainDisplayFallsBackToTheMainDeviceAtItsOwnBounds) {
    AddDisplay({0, 0, 20, 20});
    AddDisplay({20, 5, 6, 4});
    mem.mainIndex = 1;
    // Without the read-back, the main display is read through a reader on its device. The bounds
    // keep the display's own place: the area at (20, 5), 6 x 4, gives {5, 20, 9, 26}, not
    // zero-based bounds.
    mem.readBackAvailable = false;
    auto picture = Taken(CaptureMainDisplay());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(mem.readerRequests, (std::vector<ds::DisplayId>{2}));
    EXPECT_EQ(picture->bounds, (ds::Rect{5, 20, 9, 26}));
    ExpectDisplay(*picture, {20, 5, 6, 4}, 2);
}

struct IndexCase {
    const char* name;
    std::int32_t index;
    // The backend offers the full-screen read-back.
    bool readBack;          // the full-screen read-back is there
    // The backend's display list fails to answer.
    bool displayListFails;
    ds::DisplayId tried;    // the display the read-back is asked for
    ds::DisplayId result;   // whose pixels the picture holds; 0 for nil
};

class CaptureDisplayByIndexCases : public ScreenCapture, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(CaptureDisplayByIndexCases, TriesTheReadBackThenTheDeviceList) {
    const IndexCase& c = GetParam();
    const Area displays[] = {{0, 0, 4, 3}, {4, 0, 5, 2}};
    for (const Area& d : displays) AddDisplay(d);
    mem.readBackAvailable = c.readBack;
    mem.displayListFails = c.displayListFails;

    auto picture = Taken(CaptureDisplayByIndex(c.index));

    // Exactly one reader request is logged. It holds the id that the index resolved to in the
    // display list, or 0 when the list failed or the index fell outside it.
    EXPECT_EQ(mem.readerRequests, (std::vector<ds::DisplayId>{c.tried}));
    if (c.result == 0) {
        EXPECT_EQ(picture, nullptr);
        return;
    }
    ASSERT_NE(picture, nullptr);
    const Area& d = displays[c.result - 1];
    EXPECT_EQ(picture->bounds, (ds::Rect{0, 0, static_cast<std::int16_t>(d.h), static_cast<std::int16_t>(d.w)}));
    ExpectDisplay(*picture, d, c.result);
    // The display read is used only when an id was resolved and the read-back is there. Otherwise
    // a single area read of the device stands in for it.
    const bool readBack = c.tried != 0 && c.readBack;
    EXPECT_EQ(mem.displayReads.size(), readBack ? 1u : 0u);
    EXPECT_EQ(mem.areaReads.size(), readBack ? 0u : 1u);
}

// Index -1 and index 2 both miss a list of two: -1 still falls to the first device, while 2 and 32
// give nil. When the display list fails, index 1 still reaches the second display through the
// device list.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureDisplayByIndexCases,
    ::testing::Values(IndexCase{"First", 0, true, false, 1, 1}, IndexCase{"Second", 1, true, false, 2, 2},
                      IndexCase{"SecondWithoutReadBack", 1, false, false, 2, 2},
                      IndexCase{"SecondWhenTheDisplayListFails", 1, true, true, 0, 2},
                      IndexCase{"MinusOneTakesTheFirstDevice", -1, true, false, 0, 1},
                      IndexCase{"EqualToTheCountRunsPastTheLastDevice", 2, true, false, 0, 0},
                      IndexCase{"ThirtyTwoWalksOffTheDeviceList", 32, true, false, 0, 0}),
    [](const ::testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

// The codes the backend answers to offscreen requests in temporary memory and in ordinary memory:
// 0 grants the request, -3 refuses it.
struct RefusalCase {
    std::int16_t tempMem, ordinary;
    bool picture;
    std::vector<std::uint32_t> flagsAsked;
};

class OffscreenRefusals : public ScreenCapture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(OffscreenRefusals, TemporaryMemoryIsTriedFirstThenOrdinaryMemory) {
    const RefusalCase& c = GetParam();
    AddDisplay({0, 0, 10, 10});
    mem.refuseTempMemOffscreens = c.tempMem;
    mem.refuseOrdinaryOffscreens = c.ordinary;
    auto picture = Taken(CaptureScreenRect(0, 0, 5, 5));
    EXPECT_EQ(picture != nullptr, c.picture);
    std::vector<std::uint32_t> flags;
    for (const auto& r : mem.offscreenRequests) flags.push_back(r.flags);
    EXPECT_EQ(flags, c.flagsAsked);
}

// A refusal in temporary memory makes the capture ask again without kUseTempMem, and the capture
// still succeeds. Refusing both gives nil after exactly those two requests.
INSTANTIATE_TEST_SUITE_P(Cases, OffscreenRefusals,
                         ::testing::Values(RefusalCase{0, 0, true, {ds::kUseTempMem}},
                                           RefusalCase{-3, 0, true, {ds::kUseTempMem, 0}},
                                           RefusalCase{-3, -3, false, {ds::kUseTempMem, 0}}));

TEST_F(ScreenCapture, CreateOffscreenBufferWithoutAUsableSizeLeavesEveryFieldZero) {
    // Sizes beyond 16 bits would be cut by the offscreen's bounds.
    for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-1, 5}, std::pair{65536 + 4, 5},
                        std::pair{5, 70000}}) {
        capture::OffscreenBuffer b{};
        b.width = 99;
        // Fields are set to non-zero values first, so that the test can see a refusal clear every
        // one of them.
        b.baseAddr = reinterpret_cast<std::uint8_t*>(&b);
        EXPECT_FALSE(capture::CreateOffscreenBuffer(b, w, h)) << w << " x " << h;
        EXPECT_EQ(b.rowBytes, 0);
        EXPECT_EQ(b.baseAddr, nullptr);
        EXPECT_EQ(b.width, 0);
        EXPECT_EQ(b.height, 0);
        EXPECT_EQ(b.offscreen, nullptr);
        EXPECT_EQ(b.pixMap, nullptr);
    }
}

TEST_F(ScreenCapture, OffscreenBufferHandsItsOffscreenToTheHost) {
    capture::OffscreenBuffer b{};
    ASSERT_TRUE(capture::CreateOffscreenBuffer(b, 3, 2));
    EXPECT_EQ(b.width, 3);
    EXPECT_EQ(b.height, 2);
    // Rows may be padded past width x 4, so pixel (2, 1) starts at rowBytes + 2 * 4, and its red
    // is the byte after that.
    EXPECT_GE(b.rowBytes, 12);
    ASSERT_NE(b.baseAddr, nullptr);
    b.baseAddr[b.rowBytes + 2 * 4 + 1] = 0x5A;  // red of (2, 1)
    auto picture = Taken(capture::FinishOffscreenBuffer(b));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Rgb(2, 1), 0x5A0000u);
    // Finishing hands the offscreen to the host, which disposes it, and leaves the buffer pointing
    // at neither the offscreen nor its pixels.
    EXPECT_EQ(b.offscreen, nullptr);
    EXPECT_EQ(b.baseAddr, nullptr);
}

}  // namespace
