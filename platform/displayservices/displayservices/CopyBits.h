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

// Announces that the calling thread is about to walk the device list and
// copy from the devices' pixels inside screenArea: the display server is
// then asked for those pixels together with the device list, in one round
// trip, and the copies until EndScreenCopies take their pixels from that one
// answer (the screen as it was at the announcement). Copies from outside the
// area read the screen afresh.
void BeginScreenCopies(const Rect& screenArea);
void EndScreenCopies();

}  // namespace ds
