#include "displayservices/Offscreen.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "displayservices/Backend.h"

namespace ds {

namespace {

thread_local Offscreen* currentPort = nullptr;

// Pixels of a display-sized offscreen get pages of their own, in huge pages
// where the system offers them: they come zeroed, and go back to the system
// when the offscreen is disposed of, instead of leaving the heap to be
// trimmed and faulted in again page by page at the next capture.
constexpr std::size_t kOwnPagesFrom = 2 * 1024 * 1024;

std::size_t PixelBytes(const PixMap& pm) { return static_cast<std::size_t>(RectHeight(pm.bounds)) * pm.rowBytes; }

std::uint8_t* AllocatePixels(std::size_t bytes) {
    if (bytes < kOwnPagesFrom) return static_cast<std::uint8_t*>(std::calloc(1, bytes));
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    madvise(p, bytes, MADV_HUGEPAGE);
    return static_cast<std::uint8_t*>(p);
}

void FreePixels(std::uint8_t* p, std::size_t bytes) {
    if (!p) return;
    if (bytes < kOwnPagesFrom) std::free(p);
    else munmap(p, bytes);
}

}  // namespace

std::int16_t NewOffscreen(Offscreen** out, std::int32_t depth, const Rect& bounds, std::uint32_t flags) {
    *out = nullptr;
    if (std::int16_t refused = CurrentBackend().OffscreenRefusal(depth, bounds, flags)) return refused;
    if (depth != 32) return kOffscreenBadDepth;
    if (EmptyRect(bounds)) return kOffscreenBadBounds;
    // Rows start on 16-byte boundaries, as the pixel loops like.
    std::size_t rowBytes = (static_cast<std::size_t>(RectWidth(bounds)) * 4 + 15) & ~std::size_t{15};
    const PixMap pm{bounds, 32, static_cast<std::int32_t>(rowBytes), nullptr, 0};
    auto* o = static_cast<Offscreen*>(std::calloc(1, sizeof(Offscreen)));
    auto* pixels = AllocatePixels(PixelBytes(pm));
    if (!o || !pixels) {
        std::free(o);
        FreePixels(pixels, PixelBytes(pm));
        return kOffscreenNoMemory;
    }
    o->pixMap = pm;
    o->pixMap.baseAddr = pixels;
    *out = o;
    return kOffscreenOk;
}

void DisposeOffscreen(Offscreen* offscreen) {
    if (!offscreen) return;
    if (currentPort == offscreen) currentPort = nullptr;
    FreePixels(offscreen->pixMap.baseAddr, PixelBytes(offscreen->pixMap));
    std::free(offscreen);
}

PixMap* OffscreenPixMap(Offscreen* offscreen) { return offscreen ? &offscreen->pixMap : nullptr; }

bool LockPixels(PixMap* pixMap) { return pixMap && pixMap->baseAddr; }

void UnlockPixels(PixMap*) {}

std::int32_t PixRowBytes(const PixMap* pixMap) { return pixMap ? pixMap->rowBytes : 0; }

std::uint8_t* PixBaseAddr(const PixMap* pixMap) { return pixMap ? pixMap->baseAddr : nullptr; }

Offscreen* CurrentPort() { return currentPort; }

void SetPort(Offscreen* port) { currentPort = port; }

void FillRectBlack(const Rect& r) {
    if (!currentPort) return;
    const PixMap& pm = currentPort->pixMap;
    Rect area;
    if (!pm.baseAddr || !SectRect(r, pm.bounds, area)) return;
    const std::size_t rowStart = static_cast<std::size_t>(area.left - pm.bounds.left) * 4;
    const std::size_t rowLength = static_cast<std::size_t>(RectWidth(area)) * 4;
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        std::uint8_t* row = pm.baseAddr + static_cast<std::size_t>(y - pm.bounds.top) * pm.rowBytes;
        std::memset(row + rowStart, 0, rowLength);  // black: 0, 0, 0, 0
    }
}

}  // namespace ds
