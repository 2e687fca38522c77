#include "capture/OffscreenBuffer.h"

namespace capture {

std::int32_t NewOffscreenWithFallback(ds::Offscreen** out, std::int32_t depth, const ds::Rect& bounds,
                                      std::uint32_t flags) {
    std::int32_t err = ds::NewOffscreen(out, depth, bounds, flags | ds::kUseTempMem);
    if (err != 0) err = ds::NewOffscreen(out, depth, bounds, flags);
    return err;
}

bool CreateOffscreenBuffer(OffscreenBuffer& buffer, std::int32_t width, std::int32_t height) {
    buffer = OffscreenBuffer{};
    if (width <= 0 || height <= 0) return false;
    ds::Rect bounds;
    ds::SetRect(bounds, 0, 0, width, height);
    ds::Offscreen* offscreen = nullptr;
    // Its user writes every pixel at once: they need not be made black first.
    if (ds::NewOffscreen(&offscreen, 32, bounds, ds::kNoClear) != 0) return false;
    // A size beyond 16 bits is cut by the bounds: such an offscreen would be
    // smaller than the rows its user writes, so it is not used.
    if (ds::RectWidth(bounds) != width || ds::RectHeight(bounds) != height) {
        ds::DisposeOffscreen(offscreen);
        return false;
    }
    buffer.pixMap = ds::OffscreenPixMap(offscreen);
    if (!buffer.pixMap || !ds::LockPixels(buffer.pixMap)) {
        ds::DisposeOffscreen(offscreen);
        buffer = OffscreenBuffer{};
        return false;
    }
    buffer.rowBytes = ds::PixRowBytes(buffer.pixMap);
    buffer.baseAddr = ds::PixBaseAddr(buffer.pixMap);
    if (!buffer.baseAddr) {
        ds::UnlockPixels(buffer.pixMap);
        ds::DisposeOffscreen(offscreen);
        buffer = OffscreenBuffer{};
        return false;
    }
    buffer.offscreen = offscreen;
    buffer.width = width;
    buffer.height = height;
    return true;
}

HostPicture FinishOffscreenBuffer(OffscreenBuffer& buffer) {
    if (buffer.pixMap) ds::UnlockPixels(buffer.pixMap);
    HostPicture picture = buffer.offscreen ? HostBuildPicture(buffer.offscreen, 1) : nullptr;
    buffer.offscreen = nullptr;
    buffer.baseAddr = nullptr;
    return picture;
}

}  // namespace capture
