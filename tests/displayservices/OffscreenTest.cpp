/*
 * Tests offscreen pixel maps: NewOffscreen's checks on depth and bounds, the zeroed 32-bit memory
 * it hands out, whether that memory is returned on DisposeOffscreen, and FillRectBlack drawing
 * into the port chosen by SetPort. Most tests make and dispose of their offscreens directly. The
 * two that need a screen install a one-display memory backend for their lifetime through
 * FullHdScreen. Resident reads this process's memory from the Linux proc filesystem, so the
 * memory-return test depends on that platform.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "displayservices/MemoryBackend.h"
#include "displayservices/Offscreen.h"

namespace {

TEST(Offscreen, NewOffscreenMakesABlackThirtyTwoBitPixelMapOfTheBounds) {
    ds::Offscreen* o = nullptr;
    const ds::Rect bounds{10, -5, 13, 2};  // 7 x 3 at (-5, 10)
    ASSERT_EQ(ds::NewOffscreen(&o, 32, bounds, ds::kUseTempMem), ds::kOffscreenOk);
    ASSERT_NE(o, nullptr);
    ds::PixMap* pm = ds::OffscreenPixMap(o);
    EXPECT_EQ(pm->bounds, bounds);
    EXPECT_EQ(pm->pixelSize, 32);
    // Rows may be padded, so only a lower bound of 7 pixels times 4 bytes is checked.
    EXPECT_GE(pm->rowBytes, 7 * 4);
    EXPECT_TRUE(ds::LockPixels(pm));
    ASSERT_NE(ds::PixBaseAddr(pm), nullptr);
    // All three rows are checked up to rowBytes, padding included, so every byte handed out must
    // be zero.
    for (int i = 0; i < 3 * pm->rowBytes; ++i) ASSERT_EQ(pm->baseAddr[i], 0) << i;
    ds::UnlockPixels(pm);
    ds::DisposeOffscreen(o);
}

// Resident memory of this process, in bytes.
std::size_t Resident() {
    std::size_t size = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) {
        // Of statm's fields only the second, resident pages, is used; a failed parse counts as
        // zero.
        if (std::fscanf(f, "%zu %zu", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    // Statm counts pages, so the count is scaled to bytes by the system page size.
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A 1920 x 1080 screen in memory, in place of the X server.
struct FullHdScreen {
    ds::MemoryBackend backend;
    FullHdScreen() {
        backend.AddDisplay(0, 0, 1920, 1080, 0xFF000000u);
        ds::UseBackend(&backend);
    }
    ~FullHdScreen() { ds::UseBackend(nullptr); }
};

TEST(Offscreen, ADisplaySizedOffscreenIsBlackAlsoWhereAnEarlierOnesPagesAreReused) {
    FullHdScreen screen;
    const ds::Rect display{0, 0, 1080, 1920};
    // The second round may get pages that the first filled with 0xAB, so it passes only if zeros
    // are actually written.
    for (int round = 0; round < 2; ++round) {
        ds::Offscreen* o = nullptr;
        ASSERT_EQ(ds::NewOffscreen(&o, 32, display, 0), ds::kOffscreenOk);
        // The buffer is 1080 rows of rowBytes each.
        const std::size_t bytes = std::size_t{1080} * static_cast<std::size_t>(o->pixMap.rowBytes);
        EXPECT_EQ(std::count(o->pixMap.baseAddr, o->pixMap.baseAddr + bytes, 0), static_cast<std::ptrdiff_t>(bytes));
        std::memset(o->pixMap.baseAddr, 0xAB, bytes);
        ds::DisposeOffscreen(o);
    }
}

TEST(Offscreen, AnOffscreenLargerThanTheScreenGivesItsMemoryBackWhenDisposedOf) {
    // A capture of a huge rectangle must not leave its memory behind.
    FullHdScreen screen;
    const std::size_t before = Resident();
    ds::Offscreen* o = nullptr;
    ASSERT_EQ(ds::NewOffscreen(&o, 32, ds::Rect{0, 0, 4000, 4000}, 0), ds::kOffscreenOk);
    std::memset(o->pixMap.baseAddr, 0xAB, std::size_t{4000} * static_cast<std::size_t>(o->pixMap.rowBytes));
    // 4000 x 4000 x 4 is 64,000,000 bytes; the 48 MiB threshold leaves room for pages not yet
    // counted.
    EXPECT_GT(Resident(), before + 48 * 1024 * 1024);  // 61 MiB of pixels written
    ds::DisposeOffscreen(o);
    // After disposal the resident size must return to within 8 MiB of the starting level.
    EXPECT_LT(Resident(), before + 8 * 1024 * 1024);
}

TEST(Offscreen, NewOffscreenRefusesOtherDepthsAndEmptyBounds) {
    // Because o starts non-null, each refusal is seen to store null.
    ds::Offscreen* o = reinterpret_cast<ds::Offscreen*>(1);
    EXPECT_EQ(ds::NewOffscreen(&o, 16, ds::Rect{0, 0, 4, 4}, 0), ds::kOffscreenBadDepth);
    EXPECT_EQ(o, nullptr);
    // A zero height or zero width counts as empty bounds.
    EXPECT_EQ(ds::NewOffscreen(&o, 32, ds::Rect{0, 0, 4, 0}, 0), ds::kOffscreenBadBounds);
    EXPECT_EQ(ds::NewOffscreen(&o, 32, ds::Rect{0, 0, 0, 4}, 0), ds::kOffscreenBadBounds);
    EXPECT_EQ(o, nullptr);
}

TEST(Offscreen, FillRectBlackFillsOnlyTheCurrentPortInsideItsBounds) {
    ds::Offscreen* a = nullptr;
    ds::Offscreen* b = nullptr;
    ASSERT_EQ(ds::NewOffscreen(&a, 32, ds::Rect{0, 0, 4, 4}, 0), 0);
    ASSERT_EQ(ds::NewOffscreen(&b, 32, ds::Rect{0, 0, 4, 4}, 0), 0);
    for (ds::Offscreen* o : {a, b})
        for (int i = 0; i < 4 * o->pixMap.rowBytes; ++i) o->pixMap.baseAddr[i] = 0xAB;

    ds::SetPort(nullptr);
    ds::FillRectBlack(ds::Rect{0, 0, 4, 4});  // the screen: nothing happens
    ds::SetPort(a);
    EXPECT_EQ(ds::CurrentPort(), a);
    ds::FillRectBlack(ds::Rect{2, -3, 9, 1});  // rows 2-3, column 0, clipped to the bounds
    ds::SetPort(nullptr);

    // Reads the second byte of each pixel, which is 0xAB where nothing was drawn.
    auto byteAt = [](ds::Offscreen* o, int x, int y) { return o->pixMap.baseAddr[y * o->pixMap.rowBytes + x * 4 + 1]; };
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(byteAt(a, x, y), (y >= 2 && x == 0) ? 0 : 0xAB) << x << "," << y;
            // b was never the current port, so it keeps its mark everywhere.
            EXPECT_EQ(byteAt(b, x, y), 0xAB);
        }
    }
    ds::DisposeOffscreen(a);
    ds::DisposeOffscreen(b);
}

}  // namespace
