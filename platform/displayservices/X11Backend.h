// The display services' view of the X server named by DISPLAY: the RandR
// monitors as displays, and the root window's pixels. One connection is
// opened at the first use and kept.
#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "displayservices/Backend.h"

namespace ds {

class X11Backend : public Backend {
public:
    static X11Backend& Instance();
    // A connection of its own to the X server named display (DISPLAY when
    // empty), closed when the backend goes.
    explicit X11Backend(const std::string& display);
    ~X11Backend() override;

    bool Displays(std::vector<DisplayInfo>& out, std::size_t& mainIndex) override;
    // Looks in the list that Displays fetched last on the calling thread
    // when no other look-up has used it since: a whole-display capture,
    // which picks the display from the list and then opens it, asks the
    // server for the monitors once.
    bool FindDisplay(DisplayId id, DisplayInfo& out) override;
    bool ReadArea(DisplayId id, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                  std::uint32_t* out) override;
    bool ReadDisplay(const DisplayInfo& display, std::uint8_t* out) override;
    std::unique_ptr<DisplayRead> StartDisplayRead(const DisplayInfo& display) override;
    void BeginAreaReads(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override;
    void EndAreaReads() override;
    std::int16_t OffscreenRefusal(std::int32_t depth, const Rect& bounds, std::uint32_t flags) override;
    void ScreenSize(std::int32_t& width, std::int32_t& height) override;  // the root window's

private:

    class BandedRead;
    struct AreaFetch;

    // How the server lays out a pixel of the root window.
    struct PixelFormat {
        int bitsPerPixel = 0;
        int scanlinePad = 32;
        bool msbFirst = false;
        // A true-colour visual of 16, 24 or 32 bits per pixel: the only
        // kind whose pixels are read.
        bool readable = false;
        std::uint32_t masks[3] = {0, 0, 0};  // red, green, blue
        int shifts[3] = {0, 0, 0};
        // Each channel's values to 8 bits, as the server's colour map shows
        // them: indexed by the channel's bits.
        std::vector<std::uint8_t> levels[3];
        bool plainBgrx = false;  // bytes blue, green, red, unused: copied as they are
        int BytesPerPixel() const { return bitsPerPixel / 8; }
        std::uint32_t ToRgb(const std::uint8_t* p) const;  // 0x00RRGGBB
    };

    // Called with (row, column, raw pixels, count): count raw pixels of row
    // `row` of the area asked for, starting at `column`.
    using RowSink = std::function<void(std::int32_t, std::int32_t, const std::uint8_t*, std::int32_t)>;

    bool Connect();
    void ReadFormat(const xcb_setup_t* setup, const xcb_screen_t* screen);
    bool RefreshRootSize();
    // Reads the w x h area at (x, y); the parts outside the root window are
    // not handed to sink.
    bool ReadRoot(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const RowSink& sink);
    // Reads an area that lies inside the root window; sink gets (row, raw row).
    bool GetImage(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                  const std::function<void(std::int32_t, const std::uint8_t*)>& sink);
    bool SharedMemoryFor(std::size_t bytes);
    void ReleaseSharedMemory();
    std::size_t Stride(std::int32_t w) const;
    // n raw pixels as 0x00RRGGBB; as an OpenGL read-back gives them (bytes
    // blue, green, red, 0xFF).
    void RgbRow(const std::uint8_t* raw, std::uint32_t* to, std::int32_t n) const;
    void ReadBackRow(const std::uint8_t* raw, std::uint8_t* to, std::int32_t n) const;
    // Serves an area read from the calling thread's announced area; false
    // when it cannot.
    bool ReadAnnouncedArea(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t* out);
    static AreaFetch& ThisThreadsFetch();
    void DropAreaFetch(AreaFetch& fetch);

    std::string displayName_;
    std::mutex lock_;
    bool tried_ = false;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    std::int32_t rootWidth_ = 0, rootHeight_ = 0;
    bool monitors_ = false;  // RandR 1.5 monitors are there
    PixelFormat format_;

    bool shmRefused_ = true;
    bool shmBusy_ = false;  // a started display read owns the segment
    xcb_shm_seg_t shmSeg_ = 0;
    std::uint8_t* shmAddr_ = nullptr;
    std::size_t shmSize_ = 0;
};

}  // namespace ds
