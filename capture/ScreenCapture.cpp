#include "capture/ScreenCapture.h"

#include <bit>
#include <cstddef>
#include <cstdlib>

#include "capture/Arithmetic32.h"
#include "capture/OffscreenBuffer.h"
#include "displayservices/CopyBits.h"
#include "displayservices/Devices.h"
#include "displayservices/FullScreenReader.h"
#include "displayservices/PixelRows.h"
#include "displayservices/Rect.h"

namespace capture {

namespace {

// Captures the screen rectangle S into a new offscreen of bounds D, filled
// black first, copying each device's intersection I with S to the piece
// piece(I) of the offscreen. Later devices' pixels win where devices overlap.
template <class Piece>
HostPicture CaptureInto(const ds::Rect& D, const ds::Rect& S, Piece piece) {
    // The screen's pixels of S come with the device list, in one round trip
    // to the display server.
    ds::BeginScreenCopies(S);
    const ds::Device* device = ds::FirstDevice();
    ds::Offscreen* offscreen = nullptr;
    if (NewOffscreenWithFallback(&offscreen, 32, D, 0) != 0) {
        ds::EndScreenCopies();
        return nullptr;
    }
    ds::Offscreen* savedPort = ds::CurrentPort();
    ds::SetPort(offscreen);
    ds::FillRectBlack(D);  // every pixel that no display covers stays black
    for (; device; device = ds::NextDevice(device)) {
        const ds::PixMap* source = ds::DevicePixMap(device);
        ds::Rect I;
        if (ds::SectRect(source->bounds, S, I))
            ds::CopyBits(source, ds::OffscreenPixMap(offscreen), I, piece(I));
    }
    ds::EndScreenCopies();
    ds::SetPort(savedPort);
    return HostBuildPicture(offscreen, 1);
}

// Writes n pixels of bytes blue, green, red, alpha as 0, red, green, blue.
void ReorderRow(const std::uint8_t* from, std::uint8_t* to, std::int32_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        // B | G << 8 | R << 16 | A << 24 becomes 0 | R << 8 | G << 16 | B << 24.
        ds::ConvertRow(from, to, n,
                       [](auto v) { return (v & 0xFFu) << 24 | (v & 0xFF00u) << 8 | (v >> 8 & 0xFF00u); });
    } else {
        for (std::int32_t i = 0; i < n; ++i) {
            to[i * 4 + 0] = 0;
            to[i * 4 + 1] = from[i * 4 + 2];
            to[i * 4 + 2] = from[i * 4 + 1];
            to[i * 4 + 3] = from[i * 4 + 0];
        }
    }
}

// Captures device with an offscreen of bounds R at the device's own depth.
HostPicture CaptureDevice(const ds::Device* device, const ds::Rect& R) {
    const ds::PixMap* source = ds::DevicePixMap(device);
    ds::Offscreen* offscreen = nullptr;
    if (NewOffscreenWithFallback(&offscreen, source->pixelSize, R, 0) != 0) return nullptr;
    ds::CopyBits(source, ds::OffscreenPixMap(offscreen), source->bounds, R);
    return HostBuildPicture(offscreen, 1);
}

}  // namespace

HostPicture CaptureScreenRect(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
    ds::Rect D, S;
    ds::SetRect(D, 0, 0, width, height);
    ds::SetRect(S, left, top, Add32(left, width), Add32(top, height));
    const std::int16_t l = ds::Cut16(left), t = ds::Cut16(top);
    return CaptureInto(D, S, [&](const ds::Rect& I) {
        ds::Rect P;
        P.left = ds::Cut16(I.left - l);
        P.right = ds::Cut16(I.right - l);
        P.top = ds::Cut16(I.top - t);
        P.bottom = ds::Cut16(I.bottom - t);
        return P;
    });
}

HostPicture CaptureScreenRectScaled(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                                    std::int32_t destwidth, std::int32_t destheight) {
    ds::Rect D, S;
    ds::SetRect(D, 0, 0, destwidth, destheight);
    ds::SetRect(S, left, top, Add32(left, width), Add32(top, height));
    // A width or height of 0 leaves S empty, so no device meets it and no
    // division is made.
    return CaptureInto(D, S, [&](const ds::Rect& I) {
        ds::Rect P;
        P.left = ds::Cut16(Div32(Mul32(Sub32(I.left, left), destwidth), width));
        P.right = ds::Cut16(Div32(Mul32(Sub32(I.right, left), destwidth), width));
        P.top = ds::Cut16(Div32(Mul32(Sub32(I.top, top), destheight), height));
        P.bottom = ds::Cut16(Div32(Mul32(Sub32(I.bottom, top), destheight), height));
        return P;
    });
}

HostPicture CaptureDisplayOpenGL(ds::DisplayId display) {
    ds::FullScreenReader* reader = ds::OpenFullScreenReader(display);
    if (!reader) return nullptr;
    std::int32_t width = 0, height = 0;
    ds::FullScreenReaderViewport(reader, &width, &height);
    if (width <= 0 || height <= 0) {
        ds::CloseFullScreenReader(reader);
        return nullptr;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    auto* pixels = static_cast<std::uint8_t*>(std::calloc(1, static_cast<std::size_t>(height) * rowBytes));
    const bool read = pixels && ds::ReadFullScreenPixels(reader, pixels);
    ds::CloseFullScreenReader(reader);
    OffscreenBuffer buffer;
    if (!read || !CreateOffscreenBuffer(buffer, width, height)) {
        std::free(pixels);
        return nullptr;
    }
    // Rows flip (the read-back starts at the bottom); each pixel's bytes
    // blue, green, red, alpha become 0, red, green, blue. The offscreen is
    // written from its bottom row up: the read-back's first rows, written
    // last, are still in the cache.
    for (std::int32_t r = height - 1; r >= 0; --r) {
        const std::uint8_t* from = pixels + static_cast<std::size_t>(height - 1 - r) * rowBytes;
        std::uint8_t* to = buffer.baseAddr + static_cast<std::size_t>(r) * static_cast<std::size_t>(buffer.rowBytes);
        ReorderRow(from, to, width);
    }
    std::free(pixels);
    return FinishOffscreenBuffer(buffer);
}

HostPicture CaptureMainDisplay() {
    if (HostPicture picture = CaptureDisplayOpenGL(ds::MainDisplayId())) return picture;
    const ds::Device* device = ds::MainDevice();
    if (!device) return nullptr;
    return CaptureDevice(device, ds::DevicePixMap(device)->bounds);
}

HostPicture CaptureDisplayByIndex(std::int32_t index) {
    ds::DisplayId display = 0;
    if (static_cast<std::uint32_t>(index) < ds::kMaxDisplays) {
        ds::DisplayId list[ds::kMaxDisplays] = {};
        std::uint32_t count = 0;
        if (ds::ActiveDisplayList(ds::kMaxDisplays, list, &count) == 0 &&
            static_cast<std::uint32_t>(index) < count)
            display = list[index];
    }
    if (HostPicture picture = CaptureDisplayOpenGL(display)) return picture;

    const ds::Device* device = ds::FirstDevice();
    for (std::int32_t i = 0; i < index && device; ++i) device = ds::NextDevice(device);
    if (!device) return nullptr;
    const ds::Rect& B = ds::DevicePixMap(device)->bounds;
    ds::Rect R;
    ds::SetRect(R, 0, 0, B.right - B.left, B.bottom - B.top);
    return CaptureDevice(device, R);
}

}  // namespace capture
