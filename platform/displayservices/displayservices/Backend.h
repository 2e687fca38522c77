// Where the display services get their displays and pixels from: the X
// server (the default), or a backend that a test puts in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "displayservices/Offscreen.h"
#include "displayservices/Rect.h"

namespace ds {

struct DisplayInfo {
    DisplayId id;
    std::int32_t x, y, width, height;  // the display's rectangle in screen coordinates
    std::int32_t depth;                // bits per pixel
};

// A read of a whole display that has been asked for and is yet to be
// collected. Destroying it uncollected gives the read up.
class DisplayRead {
public:
    virtual ~DisplayRead() = default;
    // The pixels as Backend::ReadDisplay gives them; called at most once.
    virtual bool Collect(std::uint8_t* out) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;

    // The displays in the server's order and the index of the main one.
    // False when they cannot be had.
    virtual bool Displays(std::vector<DisplayInfo>& out, std::size_t& mainIndex) = 0;
    // The identifiers of the active displays; by default those of Displays.
    virtual bool ActiveDisplayIds(std::vector<DisplayId>& out);
    // The display with identifier id; by default looked for in Displays.
    virtual bool FindDisplay(DisplayId id, DisplayInfo& out);

    // Pixels of the w x h area at (x, y) (screen coordinates, inside the
    // display id) as 0x00RRGGBB, top row first, w apart: every one of them
    // is written. False on failure.
    virtual bool ReadArea(DisplayId id, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                          std::uint32_t* out) = 0;
    // The whole display as an OpenGL read-back gives it: rows from the bottom
    // up, bytes blue, green, red, alpha; width x height x 4 bytes. False on
    // failure.
    virtual bool ReadDisplay(const DisplayInfo& display, std::uint8_t* out) = 0;
    // Asks for the whole display now and hands the pixels over at Collect,
    // so that the caller can go on meanwhile. By default the display is read
    // at Collect with ReadDisplay.
    virtual std::unique_ptr<DisplayRead> StartDisplayRead(const DisplayInfo& display);

    // Announces that the calling thread is about to read areas inside the
    // w x h area at (x, y) (screen coordinates) until EndAreaReads: the
    // backend may ask for those pixels at once, together with its next
    // request, and serve the reads from its answer. By default nothing is
    // done.
    virtual void BeginAreaReads(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
    virtual void EndAreaReads();

    // Asked before each offscreen is made: non-zero refuses it with that
    // result. The X11 backend refuses only where the screen's pixels cannot
    // be read.
    virtual std::int16_t OffscreenRefusal(std::int32_t depth, const Rect& bounds, std::uint32_t flags);

    // The size of the area that holds every display (0 x 0 when unknown),
    // known without asking the server: no offscreen larger than that is
    // kept for reuse.
    virtual void ScreenSize(std::int32_t& width, std::int32_t& height);
};

// Puts b in place of the X server; nil goes back to the X server.
void UseBackend(Backend* b);
// A backend with a connection of its own to the X server named display
// (such as ":5"), for a process that reads from more than one server.
std::unique_ptr<Backend> NewX11Backend(const std::string& display);
Backend& CurrentBackend();

}  // namespace ds
