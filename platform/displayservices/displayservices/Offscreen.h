// Pixel maps and offscreens. An offscreen is a plain C structure that its
// maker or whoever it is handed to reads directly and frees with
// DisposeOffscreen (only so: its pixels are not always heap memory).
//
// A 32-bit pixel is four bytes in memory order: a leading byte (always
// written as 0 here), then red, green and blue.
#pragma once

#include <cstdint>

#include "displayservices/Rect.h"

namespace ds {

// A display's identifier; 0 stands for no display.
using DisplayId = std::uint32_t;

struct PixMap {
    Rect bounds;               // coordinates of the pixels: screen ones for a device
    std::int32_t pixelSize;    // bits per pixel
    std::int32_t rowBytes;     // bytes from one row to the next
    std::uint8_t* baseAddr;    // first byte of the top row; nil for a device
    DisplayId screen;          // the display a device's pixel map shows; 0 for an offscreen
};

struct Offscreen {
    PixMap pixMap;
    // Frees the offscreen as its maker allocated it: a plug-in and its host
    // each hold their own copy of these services, and the pages of a
    // display-sized offscreen go back to the copy that keeps them for reuse.
    void (*dispose)(Offscreen*);
};

// Flags of NewOffscreen. Linux has no separate temporary memory: the flag is
// accepted, and memory comes from the same place either way.
constexpr std::uint32_t kUseTempMem = 4;
// The caller writes every pixel before any is read: the pixels are left as
// they come, not made black first.
constexpr std::uint32_t kNoClear = 1u << 16;

// Results of NewOffscreen.
enum : std::int16_t {
    kOffscreenOk = 0,
    kOffscreenBadDepth = -1,   // only 32 bits per pixel are made
    kOffscreenBadBounds = -2,  // empty bounds
    kOffscreenNoMemory = -3,
};

// Makes an offscreen of the given depth and bounds, its pixels all zero
// (black) unless kNoClear is asked for. Stores it in *out and answers
// kOffscreenOk, or stores nil and answers an error.
std::int16_t NewOffscreen(Offscreen** out, std::int32_t depth, const Rect& bounds, std::uint32_t flags);
void DisposeOffscreen(Offscreen* offscreen);

PixMap* OffscreenPixMap(Offscreen* offscreen);  // nil for nil
// Pixels of an offscreen stay where they are: locking answers whether the
// pixel map has pixels to reach.
bool LockPixels(PixMap* pixMap);
void UnlockPixels(PixMap* pixMap);
std::int32_t PixRowBytes(const PixMap* pixMap);
std::uint8_t* PixBaseAddr(const PixMap* pixMap);

// The current drawing port of the calling thread: an offscreen, or nil for
// the screen (on which the services do not draw).
Offscreen* CurrentPort();
void SetPort(Offscreen* port);

// Fills r (in the port's coordinates) of the current port with black.
void FillRectBlack(const Rect& r);

// Writes one 32-bit pixel (0x00RRGGBB) in the offscreen byte order.
inline void StorePixel(std::uint8_t* p, std::uint32_t rgb) {
    p[0] = 0;
    p[1] = static_cast<std::uint8_t>(rgb >> 16);
    p[2] = static_cast<std::uint8_t>(rgb >> 8);
    p[3] = static_cast<std::uint8_t>(rgb);
}

}  // namespace ds
