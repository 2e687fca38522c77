// Reading a whole display back in one go, as an OpenGL full-screen context
// would: rows from the bottom of the display upwards, each pixel as the bytes
// blue, green, red, alpha.
#pragma once

#include <cstdint>

#include "displayservices/Offscreen.h"

namespace ds {

struct FullScreenReader;

// A reader for display id; nil when no display has that identifier (0 never
// names one). The display's pixels are asked for as the reader opens, so
// that the caller can make ready for them meanwhile.
FullScreenReader* OpenFullScreenReader(DisplayId id);
// The size of the display in pixels.
void FullScreenReaderViewport(const FullScreenReader* reader, std::int32_t* width, std::int32_t* height);
// Reads the display into buffer (width x height x 4 bytes, rows width x 4
// bytes apart): the pixels asked for at opening, afresh at a later call.
// False when the pixels cannot be had.
bool ReadFullScreenPixels(FullScreenReader* reader, std::uint8_t* buffer);
void CloseFullScreenReader(FullScreenReader* reader);

}  // namespace ds
