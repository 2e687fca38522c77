// Offscreens whose pixels the plug-in writes itself, and the offscreen
// request that falls back from temporary to ordinary memory.
#pragma once

#include <cstdint>

#include "capture/HostServices.h"
#include "displayservices/Offscreen.h"
#include "displayservices/Rect.h"

namespace capture {

struct OffscreenBuffer {
    std::int32_t rowBytes;     // bytes from the start of one row to the next
    std::uint8_t* baseAddr;    // first byte of the top row
    std::int32_t width;        // pixels per row
    std::int32_t height;       // rows
    ds::Offscreen* offscreen;  // nil when none
    ds::PixMap* pixMap;        // the offscreen's pixel map, locked while open; nil when none
};

// Asks for the offscreen in temporary memory first, then with the flags as
// given. Answers the last error, 0 on success.
std::int32_t NewOffscreenWithFallback(ds::Offscreen** out, std::int32_t depth, const ds::Rect& bounds,
                                      std::uint32_t flags);

// Fills buffer with a new, locked 32-bit offscreen of width x height whose
// every pixel the caller writes (they are not cleared first); false (and
// every field zero) when there is none.
bool CreateOffscreenBuffer(OffscreenBuffer& buffer, std::int32_t width, std::int32_t height);

// Hands the buffer's offscreen to the host: its picture, or nil.
HostPicture FinishOffscreenBuffer(OffscreenBuffer& buffer);

}  // namespace capture
