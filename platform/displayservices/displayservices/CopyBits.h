// Copying screen pixels into an offscreen.
#pragma once

#include "displayservices/Offscreen.h"
#include "displayservices/Rect.h"

namespace ds {

// Copies srcRect of a device's pixel map (screen coordinates) into dstRect of
// an offscreen's pixel map (its own coordinates), stretching or shrinking
// nearest-neighbour when the two differ in size. Only source pixels inside
// the device's bounds and destination pixels inside the offscreen's bounds
// take part; every other destination pixel is left as it was.
void CopyBits(const PixMap* src, PixMap* dst, const Rect& srcRect, const Rect& dstRect);

}  // namespace ds
