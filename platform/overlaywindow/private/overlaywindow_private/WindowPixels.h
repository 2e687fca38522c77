// Internal to the overlay window: its pixels on the X server. Each flush is
// compared with the one before, converted to the form the screen needs,
// the window is shaped to the drawn pixels, and they are put, through
// shared memory where the server takes it, otherwise through Qt's backing
// store.
//
// The form: with a compositing manager and a window that has alpha, pixels
// blend, and the screen shows the pixels last flushed, whatever the
// compositor does with shape changes. The shape is then the drawn pixels
// with every hole filled, row by row (for a ring, its disc): a compositor
// paints a window's shadow under all of it but its shape, and the screen
// must show through the empty inside, not a shadow. Clicks still reach the
// window only on its drawn pixels (its input shape). Without a compositor,
// or on a window without alpha, pixels of alpha 64 and more go out at full
// colour and fainter ones leave the shape; clicks follow the shape.
#pragma once

#include <xcb/xcb.h>

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Which pixels of an image are drawn, so in the window's shape (see
// ComparePixels), a bit per pixel, row by row. Bits beyond a row's end are 0.
struct DrawnBits {
    int width = 0, height = 0;
    std::size_t words = 0;  // per row
    std::vector<std::uint64_t> bits;

    void Reset(int w, int h) {
        width = w;
        height = h;
        words = static_cast<std::size_t>(w + 63) / 64;
        bits.assign(words * static_cast<std::size_t>(h), 0);
    }
    std::uint64_t* Row(int y) { return bits.data() + words * static_cast<std::size_t>(y); }
    const std::uint64_t* Row(int y) const { return bits.data() + words * static_cast<std::size_t>(y); }
};

class WindowPixels {
public:
    // The window the pixels go to.
    struct Target {
        xcb_connection_t* c = nullptr;  // null off X11: pixels go through the store, as they are
        xcb_window_t id = 0;            // 0 while the window has no native handle
        bool exposed = false;
        // Draws pixels, converted, through Qt's backing store.
        std::function<void(const QImage&)> paintStore;
    };

    ~WindowPixels();  // stops following the compositing manager

    // Once the window exists: whether it has alpha and a compositing manager
    // runs, how pixels reach it, and an empty shape (nothing drawn yet).
    // compositorChanged is called at once whenever a compositing manager
    // starts or stops from now on (until Release).
    void SetUp(const Target& t, int width, int height, std::function<void()> compositorChanged);
    // Puts pixels (premultiplied ARGB, rows without padding) on the window.
    void Present(const Target& t, const QImage& pixels);
    // When a compositing manager has started or stopped since the last
    // flush, puts the pixels last flushed again in the form for now.
    void FollowCompositor(const Target& t);
    // Clicks pass through everywhere (true, the start), or reach the window
    // on its drawn pixels.
    void SetIgnoreClicks(const Target& t, bool ignore);
    // From the watch over the compositing manager.
    void CompositorChanged() {
        if (compositorChanged_) compositorChanged_();
    }
    // An expose event of the window, and the repaint after it: the pixels
    // last flushed go again (current ones when none were flushed), unless
    // they were put after the server sent the expose.
    void NoteExpose(std::uint32_t sequence);
    void Repaint(const Target& t, const QImage& current);
    // Frees what the server holds for the window and forgets everything.
    void Release(xcb_connection_t* c);

    // Pixels go to the X server through shared memory segments when it can
    // have them; otherwise through Qt's backing store.
    struct Segment {
        std::uint32_t seg = 0;
        void* addr = nullptr;
        // The reply to a request sent after the last put from this segment:
        // once it is in, the server has read the segment and it may be
        // written again.
        xcb_get_input_focus_cookie_t fence{};
        bool fencePending = false;
    };

private:
    bool PresentShared(const Target& t, const QImage& image, bool blended);
    bool SharedSegments(xcb_connection_t* c, std::size_t size);
    void PutSegment(const Target& t, int index);
    void ReleaseShared(xcb_connection_t* c);
    void Keep(const QImage& pixels);
    void Reshape(const Target& t, const DrawnBits& bits);
    void NoteDrawn(bool blended);
    void ApplyInput(const Target& t, bool blended);
    void ShapeBeforePut(const Target& t, bool blended);
    void ShapeAfterPut(const Target& t, bool blended);

    bool alpha_ = false;  // the window's visual has an alpha channel
    // The pixels at the last flush, and whether they went out for a server
    // that blends them.
    QImage flushed_;
    bool flushedBlended_ = false;
    bool presented_ = false;  // flushed_ holds pixels
    DrawnBits drawn_;         // of the pixels last written for the server
    DrawnBits bounds_;        // the shape they need: drawn_, or its filled rows when blended
    std::vector<xcb_rectangle_t> shape_;  // the bounding shape last sent
    DrawnBits shapeBits_;                 // and its pixels
    bool shapeSent_ = false;
    // The input shape last sent: none yet, empty, the bounding shape's, or
    // input_ (the drawn pixels).
    enum class Input { Unset, Empty, Bounding, Drawn } inputKind_ = Input::Unset;
    std::vector<xcb_rectangle_t> input_;
    bool ignoreClicks_ = true;
    std::function<void()> compositorChanged_;
    struct Shared {
        std::uint32_t gc = 0;
        std::uint8_t depth = 0;
        // Two segments, used in turn: the next image is written into one
        // while the server may still be reading the other.
        Segment segments[2];
        // The segment the window is to show, -1 before the first flush:
        // its pixels are those last flushed, except, for a server that does
        // not blend, outside the window's shape (there they may be older).
        int shown = -1;
        int width = 0, height = 0;  // of its pixels
        bool put = false;  // the server has been sent them, by the request putSequence
        std::uint32_t putSequence = 0;
        std::size_t size = 0;  // of each segment
        bool failed = true;
    } shared_;
    // Sequence number of the last expose event of the window, when one came
    // since the last repaint.
    std::uint32_t exposeSequence_ = 0;
    bool exposeNoted_ = false;
    // Without shared memory, the pixels last flushed as the server is to get
    // them.
    QImage shownImage_;
};
