#include "displayservices/Offscreen.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "displayservices/Backend.h"

namespace ds {

namespace {

thread_local Offscreen* currentPort = nullptr;

// Pixels of a display-sized offscreen get pages of their own, in huge pages
// where the system offers them. The pages of the last one disposed of are
// kept for the next of the same size: new pages cost a fault each (and the
// system's zeroing), several times what clearing the kept ones costs. Only
// an offscreen that fits on the screen is kept: one larger than every display
// (a capture of a huge rectangle) gives its pages back at once.
constexpr std::size_t kOwnPagesFrom = 2 * 1024 * 1024;

struct KeptPages {
    std::mutex lock;
    std::uint8_t* pages = nullptr;
    std::size_t bytes = 0;
};

KeptPages& Kept() {
    static KeptPages* kept = new KeptPages();  // never destroyed: offscreens may outlive static destruction
    return *kept;
}

std::size_t PixelBytes(const PixMap& pm) { return static_cast<std::size_t>(RectHeight(pm.bounds)) * pm.rowBytes; }

std::uint8_t* AllocatePixels(std::size_t bytes, bool clear) {
    if (bytes < kOwnPagesFrom) return static_cast<std::uint8_t*>(std::calloc(1, bytes));
    {
        KeptPages& kept = Kept();
        std::unique_lock<std::mutex> g(kept.lock);
        if (kept.pages && kept.bytes == bytes) {
            std::uint8_t* p = std::exchange(kept.pages, nullptr);
            g.unlock();
            if (clear) std::memset(p, 0, bytes);
            return p;
        }
    }
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    madvise(p, bytes, MADV_HUGEPAGE);
    return static_cast<std::uint8_t*>(p);
}

bool FitsOnScreen(const Rect& bounds) {
    std::int32_t width = 0, height = 0;
    CurrentBackend().ScreenSize(width, height);
    return RectWidth(bounds) <= width && RectHeight(bounds) <= height;
}

void FreePixels(std::uint8_t* p, std::size_t bytes, bool keep) {
    if (!p) return;
    if (bytes < kOwnPagesFrom) {
        std::free(p);
        return;
    }
    if (!keep) {
        munmap(p, bytes);
        return;
    }
    {
        KeptPages& kept = Kept();
        std::lock_guard<std::mutex> g(kept.lock);
        std::swap(kept.pages, p);
        std::swap(kept.bytes, bytes);
    }
    if (p) munmap(p, bytes);  // the pages kept before
}

void FreeOffscreen(Offscreen* offscreen) {
    if (currentPort == offscreen) currentPort = nullptr;
    FreePixels(offscreen->pixMap.baseAddr, PixelBytes(offscreen->pixMap), FitsOnScreen(offscreen->pixMap.bounds));
    std::free(offscreen);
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
    auto* pixels = AllocatePixels(PixelBytes(pm), (flags & kNoClear) == 0);
    if (!o || !pixels) {
        std::free(o);
        FreePixels(pixels, PixelBytes(pm), false);
        return kOffscreenNoMemory;
    }
    o->pixMap = pm;
    o->pixMap.baseAddr = pixels;
    o->dispose = &FreeOffscreen;
    *out = o;
    return kOffscreenOk;
}

void DisposeOffscreen(Offscreen* offscreen) {
    if (offscreen) offscreen->dispose(offscreen);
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
