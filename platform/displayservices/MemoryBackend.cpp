/*
 * An in-memory backend whose displays are arrays of ARGB words, filled once from a callback, with
 * switches that make calls fail and lists that record each request. Displays and the overridden
 * look-ups check their switches and then run the base Backend logic, so the shared paths work on
 * the stored pixels. ReadArea returns 0x00RRGGBB words in screen coordinates. ReadDisplay returns
 * bottom-up rows of blue, green, red and alpha bytes, with alpha taken from the stored word.
 */
#include "displayservices/MemoryBackend.h"

#include <algorithm>

namespace ds {

DisplayId MemoryBackend::AddDisplay(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                    const std::function<std::uint32_t(std::int32_t, std::int32_t)>& pixelAt) {
    // Ids are 1-based list positions, so never 0, which FindDisplay refuses. Displays are only
    // appended, so ids stay unique.
    const DisplayId id = static_cast<DisplayId>(displays.size() + 1);
    Display d{DisplayInfo{id, x, y, width, height, 32}, {}};
    d.pixels.reserve(static_cast<std::size_t>(width) * height);
    for (std::int32_t row = 0; row < height; ++row)
        for (std::int32_t col = 0; col < width; ++col) d.pixels.push_back(pixelAt(x + col, y + row));
    displays.push_back(std::move(d));
    return id;
}

DisplayId MemoryBackend::AddDisplay(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                    std::uint32_t argb) {
    return AddDisplay(x, y, width, height, [argb](std::int32_t, std::int32_t) { return argb; });
}

MemoryBackend::Display* MemoryBackend::Find(DisplayId id) {
    for (Display& d : displays)
        if (d.info.id == id) return &d;
    return nullptr;
}

bool MemoryBackend::Displays(std::vector<DisplayInfo>& out, std::size_t& main) {
    // Counted before the availability check, so failed queries count too.
    ++displayQueries;
    out.clear();
    if (!displaysAvailable) return false;
    for (const Display& d : displays) out.push_back(d.info);
    // main is passed through unchecked; callers compare it with the list size.
    main = mainIndex;
    return true;
}

bool MemoryBackend::ActiveDisplayIds(std::vector<DisplayId>& out) {
    // displayListFails affects only this call; Displays itself still succeeds.
    return !displayListFails && Backend::ActiveDisplayIds(out);
}

bool MemoryBackend::FindDisplay(DisplayId id, DisplayInfo& out) {
    // Each request is recorded, refused ones included, before readBackAvailable is checked.
    readerRequests.push_back(id);
    return readBackAvailable && Backend::FindDisplay(id, out);
}

bool MemoryBackend::ReadArea(DisplayId id, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                             std::uint32_t* out) {
    areaReads.push_back(AreaRead{id, x, y, w, h});
    const Display* d = Find(id);
    // Only the display with this id is read: points outside it read 0 even if another display
    // covers them.
    if (!d) return false;
    for (std::int32_t row = 0; row < h; ++row) {
        for (std::int32_t col = 0; col < w; ++col) {
            const std::int32_t dx = x + col - d->info.x, dy = y + row - d->info.y;
            const bool inside = dx >= 0 && dy >= 0 && dx < d->info.width && dy < d->info.height;
            out[static_cast<std::size_t>(row) * w + col] =
                inside ? d->pixels[static_cast<std::size_t>(dy) * d->info.width + dx] & 0x00FFFFFFu : 0;
        }
    }
    return true;
}

bool MemoryBackend::ReadDisplay(const DisplayInfo& display, std::uint8_t* out) {
    displayReads.push_back(display.id);
    const Display* d = Find(display.id);
    if (!d) return false;
    const std::int32_t w = d->info.width, h = d->info.height;
    for (std::int32_t row = 0; row < h; ++row) {
        // Rows are reversed: with h = 3, output row 0 comes from stored row 2.
        const std::uint32_t* from = d->pixels.data() + static_cast<std::size_t>(h - 1 - row) * w;
        std::uint8_t* to = out + static_cast<std::size_t>(row) * w * 4;
        for (std::int32_t col = 0; col < w; ++col) {
            const std::uint32_t p = from[col];
            to[col * 4 + 0] = static_cast<std::uint8_t>(p);        // blue
            to[col * 4 + 1] = static_cast<std::uint8_t>(p >> 8);   // green
            to[col * 4 + 2] = static_cast<std::uint8_t>(p >> 16);  // red
            to[col * 4 + 3] = static_cast<std::uint8_t>(p >> 24);  // alpha
        }
    }
    return true;
}

std::int16_t MemoryBackend::OffscreenRefusal(std::int32_t depth, const Rect& bounds, std::uint32_t flags) {
    offscreenRequests.push_back(OffscreenRequest{depth, bounds, flags});
    // kUseTempMem chooses which configured code is returned; 0 means accepted.
    return (flags & kUseTempMem) ? refuseTempMemOffscreens : refuseOrdinaryOffscreens;
}

// The extent runs from origin (0, 0) to the farthest right and bottom edges, so negative offsets
// add nothing. For example, displays (0, 0, 1920 × 1080) and (1920, 0, 1280 × 1024) give 3200 ×
// 1080; no displays give 0 × 0.
void MemoryBackend::ScreenSize(std::int32_t& width, std::int32_t& height) {
    width = height = 0;
    for (const Display& d : displays) {
        width = std::max(width, d.info.x + d.info.width);
        height = std::max(height, d.info.y + d.info.height);
    }
}

}  // namespace ds
