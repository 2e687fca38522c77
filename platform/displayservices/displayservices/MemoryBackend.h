// Displays held in memory, for tests: a test declares the displays (their
// rectangles and pixels), puts the backend in place with UseBackend, and
// reads back what the display services asked of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "displayservices/Backend.h"

namespace ds {

class MemoryBackend : public Backend {
public:
    struct Display {
        DisplayInfo info;
        std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, top row first, info.width apart
    };

    // Adds a display of the given rectangle whose pixel at screen position
    // (x, y) is pixelAt(x, y); answers its identifier (1, 2, ... in the order
    // of adding).
    DisplayId AddDisplay(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         const std::function<std::uint32_t(std::int32_t, std::int32_t)>& pixelAt);
    // The same, every pixel argb.
    DisplayId AddDisplay(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         std::uint32_t argb);

    // What the test declares.
    std::vector<Display> displays;
    std::size_t mainIndex = 0;
    bool displaysAvailable = true;    // false: no device list, no displays
    bool displayListFails = false;    // true: the active display list fails, the devices stay
    bool readBackAvailable = true;    // false: no full-screen reader for any display
    // Non-zero: offscreens asked for with (without) kUseTempMem fail with
    // this result.
    std::int16_t refuseTempMemOffscreens = 0;
    std::int16_t refuseOrdinaryOffscreens = 0;

    // What was asked.
    struct AreaRead {
        DisplayId id;
        std::int32_t x, y, width, height;
    };
    struct OffscreenRequest {
        std::int32_t depth;
        Rect bounds;
        std::uint32_t flags;
    };
    int displayQueries = 0;
    std::vector<AreaRead> areaReads;
    std::vector<DisplayId> readerRequests;  // every display identifier a full-screen reader was asked for
    std::vector<DisplayId> displayReads;    // every display read back whole
    std::vector<OffscreenRequest> offscreenRequests;

    bool Displays(std::vector<DisplayInfo>& out, std::size_t& mainIndex) override;
    bool ActiveDisplayIds(std::vector<DisplayId>& out) override;
    bool FindDisplay(DisplayId id, DisplayInfo& out) override;
    bool ReadArea(DisplayId id, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                  std::uint32_t* out) override;
    bool ReadDisplay(const DisplayInfo& display, std::uint8_t* out) override;
    std::int16_t OffscreenRefusal(std::int32_t depth, const Rect& bounds, std::uint32_t flags) override;
    void ScreenSize(std::int32_t& width, std::int32_t& height) override;  // from (0, 0) to the farthest display corner

private:
    Display* Find(DisplayId id);
};

}  // namespace ds
