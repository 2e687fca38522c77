// Devices, the display list, CopyBits and the full-screen read-back, on
// displays held in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "displayservices/Backend.h"
#include "displayservices/CopyBits.h"
#include "displayservices/Devices.h"
#include "displayservices/FullScreenReader.h"
#include "displayservices/MemoryBackend.h"
#include "displayservices/Offscreen.h"

namespace {

// Every pixel tells where it is: red the x, green the y, blue the display.
std::uint32_t Coordinates(std::int32_t x, std::int32_t y, std::uint32_t display) {
    return 0xFF000000u | (static_cast<std::uint32_t>(x) & 0xFF) << 16 | (static_cast<std::uint32_t>(y) & 0xFF) << 8 |
           display;
}

class MemoryDisplays : public ::testing::Test {
protected:
    void SetUp() override { ds::UseBackend(&mem); }
    void TearDown() override {
        ds::UseBackend(nullptr);
        for (ds::Offscreen* o : offscreens) ds::DisposeOffscreen(o);
    }

    ds::DisplayId AddCoordinateDisplay(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
        const auto next = static_cast<std::uint32_t>(mem.displays.size() + 1);
        return mem.AddDisplay(x, y, w, h,
                              [next](std::int32_t px, std::int32_t py) { return Coordinates(px, py, next); });
    }

    // An offscreen of the bounds with every byte 0xAB, so that untouched
    // pixels show.
    ds::PixMap* Marked(const ds::Rect& bounds) {
        ds::Offscreen* o = nullptr;
        EXPECT_EQ(ds::NewOffscreen(&o, 32, bounds, 0), 0);
        offscreens.push_back(o);
        for (int i = 0; i < ds::RectHeight(bounds) * o->pixMap.rowBytes; ++i) o->pixMap.baseAddr[i] = 0xAB;
        return &o->pixMap;
    }

    // The pixel at (x, y) in the offscreen's coordinates: 0x00RRGGBB, or
    // kUntouched.
    static constexpr std::uint32_t kUntouched = 0xFFFFFFFFu;
    static std::uint32_t At(const ds::PixMap* pm, int x, int y) {
        const std::uint8_t* p = pm->baseAddr + (y - pm->bounds.top) * pm->rowBytes + (x - pm->bounds.left) * 4;
        if (p[0] == 0xAB && p[1] == 0xAB) return kUntouched;
        EXPECT_EQ(p[0], 0) << "leading byte at " << x << "," << y;
        return std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    }

    ds::MemoryBackend mem;
    std::vector<ds::Offscreen*> offscreens;
};

TEST_F(MemoryDisplays, DevicesFollowTheDisplaysInOrderAndStayValid) {
    AddCoordinateDisplay(0, 0, 100, 80);
    AddCoordinateDisplay(100, 0, 50, 40);
    AddCoordinateDisplay(-30, -20, 30, 20);
    mem.mainIndex = 1;

    const ds::Device* first = ds::FirstDevice();
    std::vector<ds::DisplayId> ids;
    for (const ds::Device* d = first; d; d = ds::NextDevice(d)) ids.push_back(d->id);
    EXPECT_EQ(ids, (std::vector<ds::DisplayId>{1, 2, 3}));
    EXPECT_EQ(ds::DevicePixMap(first)->bounds, (ds::Rect{0, 0, 80, 100}));
    EXPECT_EQ(ds::DevicePixMap(first)->pixelSize, 32);
    ASSERT_NE(ds::MainDevice(), nullptr);
    EXPECT_EQ(ds::MainDevice()->id, 2u);
    EXPECT_EQ(ds::DevicePixMap(ds::MainDevice())->bounds, (ds::Rect{0, 100, 40, 150}));
    EXPECT_EQ(ds::MainDisplayId(), 2u);

    // Reading the list again hands out the same devices; a changed display
    // is a new device, and the old one can still be read.
    EXPECT_EQ(ds::FirstDevice(), first);
    mem.displays[0].info.width = 90;
    const ds::Device* changed = ds::FirstDevice();
    EXPECT_NE(changed, first);
    EXPECT_EQ(ds::DevicePixMap(changed)->bounds.right, 90);
    EXPECT_EQ(ds::DevicePixMap(first)->bounds.right, 100);
    EXPECT_EQ(ds::NextDevice(first), nullptr);  // no longer in the list
}

TEST_F(MemoryDisplays, ActiveDisplayListHoldsAtMostMaxCountAndReportsFailure) {
    for (int i = 0; i < 3; ++i) AddCoordinateDisplay(i * 10, 0, 10, 10);
    ds::DisplayId list[ds::kMaxDisplays] = {};
    std::uint32_t count = 99;
    EXPECT_EQ(ds::ActiveDisplayList(ds::kMaxDisplays, list, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(list[2], 3u);
    EXPECT_EQ(ds::ActiveDisplayList(2, list, &count), 0);
    EXPECT_EQ(count, 2u);

    mem.displayListFails = true;
    EXPECT_NE(ds::ActiveDisplayList(ds::kMaxDisplays, list, &count), 0);
    EXPECT_NE(ds::FirstDevice(), nullptr);  // the devices stay

    mem.displaysAvailable = false;
    EXPECT_EQ(ds::FirstDevice(), nullptr);
    EXPECT_EQ(ds::MainDevice(), nullptr);
    EXPECT_EQ(ds::MainDisplayId(), 0u);
}

TEST_F(MemoryDisplays, CopyBitsStretchesAndShrinksNearestNeighbour) {
    AddCoordinateDisplay(100, 50, 4, 4);
    const ds::PixMap* screen = ds::DevicePixMap(ds::FirstDevice());

    ds::PixMap* big = Marked(ds::Rect{0, 0, 8, 8});
    ds::CopyBits(screen, big, ds::Rect{51, 101, 53, 103}, ds::Rect{0, 0, 8, 8});  // 2 x 2 into 8 x 8
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(At(big, x, y), Coordinates(101 + x / 4, 51 + y / 4, 1) & 0xFFFFFF);

    ds::PixMap* small = Marked(ds::Rect{0, 0, 2, 2});
    ds::CopyBits(screen, small, ds::Rect{50, 100, 54, 104}, ds::Rect{0, 0, 2, 2});  // 4 x 4 into 2 x 2
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(At(small, x, y), Coordinates(100 + 2 * x, 50 + 2 * y, 1) & 0xFFFFFF);
}

TEST_F(MemoryDisplays, CopyBitsTouchesOnlyPixelsInsideBothPixelMaps) {
    AddCoordinateDisplay(100, 50, 4, 4);
    const ds::PixMap* screen = ds::DevicePixMap(ds::FirstDevice());

    // The destination hangs over the offscreen's top left, whose bounds do
    // not start at 0.
    ds::PixMap* off = Marked(ds::Rect{10, 10, 14, 14});
    ds::CopyBits(screen, off, ds::Rect{50, 100, 54, 104}, ds::Rect{8, 8, 12, 12});
    for (int y = 10; y < 14; ++y)
        for (int x = 10; x < 14; ++x)
            EXPECT_EQ(At(off, x, y), (x < 12 && y < 12) ? Coordinates(x + 92, y + 42, 1) & 0xFFFFFF : kUntouched)
                << x << "," << y;

    // The source hangs over the display's top left: only the display's part
    // is read, and only its pixels land.
    mem.areaReads.clear();
    ds::PixMap* part = Marked(ds::Rect{0, 0, 4, 4});
    ds::CopyBits(screen, part, ds::Rect{48, 98, 52, 102}, ds::Rect{0, 0, 4, 4});
    ASSERT_EQ(mem.areaReads.size(), 1u);
    EXPECT_EQ(mem.areaReads[0].x, 100);
    EXPECT_EQ(mem.areaReads[0].y, 50);
    EXPECT_EQ(mem.areaReads[0].width, 2);
    EXPECT_EQ(mem.areaReads[0].height, 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(At(part, x, y), (x >= 2 && y >= 2) ? Coordinates(x + 98, y + 48, 1) & 0xFFFFFF : kUntouched);

    // An offscreen is no source.
    ds::PixMap* other = Marked(ds::Rect{0, 0, 4, 4});
    ds::CopyBits(part, other, ds::Rect{0, 0, 4, 4}, ds::Rect{0, 0, 4, 4});
    EXPECT_EQ(At(other, 3, 3), kUntouched);
}

TEST_F(MemoryDisplays, FullScreenReaderGivesRowsBottomUpInBlueGreenRedAlpha) {
    AddCoordinateDisplay(0, 0, 10, 10);
    const ds::DisplayId id = mem.AddDisplay(10, 0, 3, 2, [](std::int32_t x, std::int32_t y) {
        return 0x80000000u | static_cast<std::uint32_t>(x) << 16 | static_cast<std::uint32_t>(y) << 8 | 0x44;
    });

    EXPECT_EQ(ds::OpenFullScreenReader(0), nullptr);
    EXPECT_EQ(ds::OpenFullScreenReader(77), nullptr);

    ds::FullScreenReader* reader = ds::OpenFullScreenReader(id);
    ASSERT_NE(reader, nullptr);
    std::int32_t w = 0, h = 0;
    ds::FullScreenReaderViewport(reader, &w, &h);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    std::vector<std::uint8_t> buffer(3 * 2 * 4);
    ASSERT_TRUE(ds::ReadFullScreenPixels(reader, buffer.data()));
    ds::CloseFullScreenReader(reader);
    // The first row read is the display's bottom row (y = 1).
    EXPECT_EQ(buffer[0], 0x44);
    EXPECT_EQ(buffer[1], 1);   // green: y
    EXPECT_EQ(buffer[2], 10);  // red: x
    EXPECT_EQ(buffer[3], 0x80);
    EXPECT_EQ(buffer[12 + 4 * 2 + 1], 0);   // second row read, third pixel: y = 0
    EXPECT_EQ(buffer[12 + 4 * 2 + 2], 12);  // x = 12

    mem.readBackAvailable = false;
    EXPECT_EQ(ds::OpenFullScreenReader(id), nullptr);
    EXPECT_EQ(mem.readerRequests, (std::vector<ds::DisplayId>{0, 77, id, id}));
}

}  // namespace
