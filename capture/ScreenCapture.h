// The capture functions the plug-in registers: a screen rectangle pieced
// together from every display it touches (optionally stretched), the main
// display, and a display by index. Each answers the host's new picture, or
// nil.
#pragma once

#include <cstdint>

#include "capture/HostServices.h"
#include "displayservices/Offscreen.h"

namespace capture {

HostPicture CaptureScreenRect(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
HostPicture CaptureScreenRectScaled(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                                    std::int32_t destwidth, std::int32_t destheight);
HostPicture CaptureMainDisplay();
HostPicture CaptureDisplayByIndex(std::int32_t index);

// A whole display through the full-screen read-back; nil when it cannot be
// read that way.
HostPicture CaptureDisplayOpenGL(ds::DisplayId display);

}  // namespace capture
