#include "overlaywindow_private/WindowPixels.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QRgb>
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether a compositing manager runs on the windows' screen (it owns the
// selection _NET_WM_CM_Sn), followed through the X server's selection
// events: each window that wants to know is told at once when the answer
// changes. Nothing is asked while nothing changes.
class CompositorWatch : public QAbstractNativeEventFilter {
public:
    // Once per connection: the atom, the events, and the answer of now.
    void SetUp(xcb_connection_t* c, xcb_window_t root) {
        QCoreApplication* app = QCoreApplication::instance();
        if (c == c_ && app == app_) return;
        c_ = c;
        app_ = app;
        atom_ = XCB_NONE;
        notify_ = 0;
        running_ = false;
        int screen = 0;
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem && it.data->root != root; xcb_screen_next(&it))
            ++screen;
        char name[32];
        std::snprintf(name, sizeof name, "_NET_WM_CM_S%d", screen);
        xcb_intern_atom_reply_t* a =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        atom_ = a ? a->atom : XCB_NONE;
        free(a);
        if (!atom_) return;
        // Events first, then the question: a change in between is not missed.
        const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (fixes && fixes->present) {
            free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
            notify_ = static_cast<std::uint8_t>(fixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
            xcb_xfixes_select_selection_input(c, root, atom_,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            if (app) app->installNativeEventFilter(this);
        }
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom_), nullptr);
        running_ = r && r->owner != XCB_NONE;
        free(r);
    }

    bool Running() const { return running_; }

    void Follow(WindowPixels* w) {
        if (std::find(windows_.begin(), windows_.end(), w) == windows_.end()) windows_.push_back(w);
    }
    void Forget(WindowPixels* w) { windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end()); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (!notify_ || type != "xcb_generic_event_t") return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        if ((e->response_type & 0x7F) != notify_) return false;
        const auto* n = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(e);
        if (n->selection != atom_) return false;
        const bool running = n->owner != XCB_NONE;
        if (running == running_) return false;
        running_ = running;
        for (WindowPixels* w : std::vector<WindowPixels*>(windows_))
            if (std::find(windows_.begin(), windows_.end(), w) != windows_.end()) w->CompositorChanged();
        return false;  // Qt follows the selection too
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_atom_t atom_ = XCB_NONE;
    std::uint8_t notify_ = 0;  // the selection event's type; 0 without XFixes
    bool running_ = false;
    QPointer<QCoreApplication> app_;  // whose connection c_ is
    std::vector<WindowPixels*> windows_;
};

CompositorWatch& Compositor() {
    // One connection, one screen. Never destroyed: at exit the framework's
    // event loop, whose filter it is, is gone already.
    static CompositorWatch* watch = new CompositorWatch;
    return *watch;
}

// Without a compositing manager, alpha below this leaves a pixel out of the
// window's shape (about a quarter of it covered). Such a pixel's colour
// cannot be told from its own value (at alpha 1 a channel is 0 or 255).
constexpr std::uint32_t kFaintest = 64;

// A premultiplied pixel as it must reach a server that shows it without
// blending: the server shows its colour channels as they are, which for a
// partly transparent pixel is its colour darkened by its alpha, darker than
// both what was drawn and the screen around it. A faint pixel is left out;
// any other shows at its full colour.
inline std::uint32_t UnblendedPixel(std::uint32_t p) {
    const std::uint32_t a = p >> 24;
    if (a == 255u) return p;
    if (a < kFaintest) return 0;
    return qUnpremultiply(p) | 0xFF000000u;
}

// How pixels to flush compare with those flushed before.
struct Change {
    bool any = false;      // some pixel differs
    bool visible = false;  // some pixel that is drawn (so in the shape) differs
};

// Compares the pixels of now with those of before (premultiplied ARGB of
// the same size; a null before counts as all different), and notes which
// pixels of now are drawn: any pixel but 0 when the server blends them;
// otherwise those that UnblendedPixel keeps.
Change ComparePixels(const QImage& now, const QImage& before, bool blended, DrawnBits& drawn) {
    const int w = now.width(), h = now.height();
    drawn.Reset(w, h);
    const bool compare = !before.isNull() && before.size() == now.size();
    Change out;
    out.any = out.visible = !compare;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), faintest = _mm_set1_epi32(static_cast<int>(kFaintest) - 1);
    __m128i any = zero, visible = zero;
#endif
    for (int y = 0; y < h; ++y) {
        const auto* n = reinterpret_cast<const std::uint32_t*>(now.constScanLine(y));
        const auto* b = compare ? reinterpret_cast<const std::uint32_t*>(before.constScanLine(y)) : nullptr;
        std::uint64_t* bits = drawn.Row(y);
        int x = 0;
#if defined(__SSE2__)
        for (; x + 4 <= w; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + x));
            const __m128i shown = blended ? _mm_xor_si128(_mm_cmpeq_epi32(v, zero), _mm_set1_epi32(-1))
                                          : _mm_cmpgt_epi32(_mm_srli_epi32(v, 24), faintest);
            bits[static_cast<std::size_t>(x) / 64] |=
                static_cast<std::uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(shown))) << (x % 64);
            if (b) {
                const __m128i d = _mm_xor_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)));
                any = _mm_or_si128(any, d);
                visible = _mm_or_si128(visible, _mm_and_si128(shown, d));
            }
        }
#endif
        for (; x < w; ++x) {
            const bool shown = blended ? n[x] != 0 : (n[x] >> 24) >= kFaintest;
            if (shown) bits[static_cast<std::size_t>(x) / 64] |= std::uint64_t{1} << (x % 64);
            if (b && n[x] != b[x]) {
                out.any = true;
                out.visible |= shown;
            }
        }
    }
#if defined(__SSE2__)
    out.any |= _mm_movemask_epi8(_mm_cmpeq_epi32(any, zero)) != 0xFFFF;
    out.visible |= _mm_movemask_epi8(_mm_cmpeq_epi32(visible, zero)) != 0xFFFF;
#endif
    return out;
}

// Writes the pixels of from (premultiplied ARGB, rows without padding) into
// to as the server is to get them: as they are when it blends them (a
// compositing manager runs), through UnblendedPixel otherwise.
void ServerPixels(const QImage& from, std::uint32_t* to, bool blended) {
    const auto* f = reinterpret_cast<const std::uint32_t*>(from.constBits());
    const auto n = static_cast<std::size_t>(from.sizeInBytes()) / 4;
    if (blended) {
        std::memcpy(to, f, n * 4);
        return;
    }
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i));
        // Transparent or opaque pixels pass as they are.
        const __m128i plain = _mm_or_si128(_mm_cmpeq_epi32(v, zero), _mm_cmpeq_epi32(_mm_and_si128(v, opaque), opaque));
        if (_mm_movemask_epi8(plain) == 0xFFFF)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), v);
        else
            for (std::size_t k = i; k < i + 4; ++k) to[k] = UnblendedPixel(f[k]);
    }
#endif
    for (; i < n; ++i) to[i] = UnblendedPixel(f[i]);
}

// Whether the window's visual has bits beyond its colour channels (a
// 32-bit visual with 8-bit channels has an alpha channel; the root visual of
// a 16-, 24- or 30-bit screen has none).
bool windowHasAlpha(xcb_connection_t* c, xcb_window_t id) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    if (!a) return false;
    const xcb_visualid_t visual = a->visual;
    free(a);
    for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c)); s.rem; xcb_screen_next(&s))
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == visual)
                    return d.data->depth > std::popcount(v.data->red_mask | v.data->green_mask | v.data->blue_mask);
    return false;
}

// Whether X request (or event) sequence a came before b.
bool Before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

// The first x from `from` on in a row of bits whose bit is `set`; width
// when there is none.
int nextBit(const std::uint64_t* bits, std::size_t words, int from, int width, bool set) {
    for (auto i = static_cast<std::size_t>(from) / 64; i < words; ++i) {
        std::uint64_t word = set ? bits[i] : ~bits[i];
        if (i == static_cast<std::size_t>(from) / 64) word &= ~std::uint64_t{0} << (from % 64);
        if (word) return std::min(width, static_cast<int>(i * 64) + std::countr_zero(word));
    }
    return width;
}

// The drawn pixels as rectangles in y-x banded order: runs of each row,
// with equal consecutive rows merged into one band.
std::vector<xcb_rectangle_t> drawnRegion(const DrawnBits& drawn) {
    std::vector<xcb_rectangle_t> out;
    std::size_t band = 0;
    const int w = drawn.width;
    const std::size_t n = drawn.words;
    for (int y = 0; y < drawn.height; ++y) {
        const std::uint64_t* bits = drawn.Row(y);
        const bool any = std::any_of(bits, bits + n, [](std::uint64_t b) { return b != 0; });
        if (any && y > 0 && std::equal(bits, bits + n, drawn.Row(y - 1))) {
            for (std::size_t i = band; i < out.size(); ++i) ++out[i].height;
            continue;
        }
        band = out.size();
        for (int x = nextBit(bits, n, 0, w, true); x < w; x = nextBit(bits, n, x, w, true)) {
            const int end = nextBit(bits, n, x, w, false);
            out.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(end - x), 1});
            x = end;
        }
    }
    return out;
}

// Sets the bits of each row from its first set bit to its last: the drawn
// pixels with every hole closed, row by row.
void fillRows(DrawnBits& d) {
    for (int y = 0; y < d.height; ++y) {
        std::uint64_t* row = d.Row(y);
        std::size_t first = 0, last = d.words;
        while (first < d.words && !row[first]) ++first;
        if (first == d.words) continue;
        while (!row[last - 1]) --last;
        const std::uint64_t from = ~std::uint64_t{0} << std::countr_zero(row[first]);
        const std::uint64_t to = ~std::uint64_t{0} >> std::countl_zero(row[last - 1]);
        if (first == last - 1) {
            row[first] = from & to;
            continue;
        }
        row[first] |= from;
        for (std::size_t i = first + 1; i < last - 1; ++i) row[i] = ~std::uint64_t{0};
        row[last - 1] |= to;
    }
}

bool sameRegion(const std::vector<xcb_rectangle_t>& a, const std::vector<xcb_rectangle_t>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const xcb_rectangle_t& p, const xcb_rectangle_t& q) {
        return p.x == q.x && p.y == q.y && p.width == q.width && p.height == q.height;
    });
}

// A private segment of size bytes attached to the server, readable by it
// only through this connection's attachment; removed as soon as both sides
// hold it. False when either side refuses it.
bool attachSegment(xcb_connection_t* c, std::size_t size, WindowPixels::Segment& s) {
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    void* addr = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
    xcb_generic_error_t* error = nullptr;
    xcb_shm_seg_t seg = 0;
    if (addr != reinterpret_cast<void*>(-1)) {
        seg = xcb_generate_id(c);
        error = xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<uint32_t>(id), 1));
    }
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    if (addr == reinterpret_cast<void*>(-1) || error) {
        free(error);
        if (addr != reinterpret_cast<void*>(-1)) shmdt(addr);
        return false;
    }
    s.seg = seg;
    s.addr = addr;
    return true;
}

}  // namespace

// The window's depth and a graphics context for putting pixels, when the
// server's 24- or 32-bit pixels are laid out as the context's image is.
void WindowPixels::SetUp(const Target& t, int width, int height, std::function<void()> compositorChanged) {
    shared_.failed = true;
    drawn_.Reset(width, height);
    bounds_.Reset(width, height);
    if (!t.c || !t.id) return;
    xcb_connection_t* c = t.c;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, t.id), nullptr);
    shared_.depth = g ? g->depth : 0;
    if (g) Compositor().SetUp(c, g->root);
    free(g);
    alpha_ = windowHasAlpha(c, t.id);
    if (alpha_) {
        compositorChanged_ = std::move(compositorChanged);
        Compositor().Follow(this);
    }
    Reshape(t, bounds_);
    ApplyInput(t, alpha_ && Compositor().Running());
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (!shm || !shm->present) return;
    bool packed = false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == shared_.depth) packed = it.data->bits_per_pixel == 32;
    if ((shared_.depth != 24 && shared_.depth != 32) || !packed || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return;
    shared_.failed = false;
    shared_.gc = xcb_generate_id(c);
    xcb_create_gc(c, shared_.gc, t.id, 0, nullptr);
}

// In the form the screen needs now: blended only when a compositing manager
// runs and the window has alpha to blend with.
void WindowPixels::Present(const Target& t, const QImage& pixels) {
    const bool blended = !t.c || (alpha_ && Compositor().Running());
    if (!PresentShared(t, pixels, blended)) {
        if (shownImage_.size() != pixels.size())
            shownImage_ = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        ComparePixels(pixels, QImage(), blended, drawn_);
        NoteDrawn(blended);
        ServerPixels(pixels, reinterpret_cast<std::uint32_t*>(shownImage_.bits()), blended);
        ShapeBeforePut(t, blended);
        Keep(pixels);
        if (t.exposed) t.paintStore(shownImage_);
        ShapeAfterPut(t, blended);
    }
    ApplyInput(t, blended);
    flushedBlended_ = blended;
    presented_ = true;
    if (t.c) xcb_flush(t.c);
}

// Called when a compositing manager starts or stops, on a window with alpha
// (otherwise the idle lens keeps smoothed edges dark, or its inside black,
// or unblended, until its next flush).
void WindowPixels::FollowCompositor(const Target& t) {
    if (!t.c || !presented_) return;
    if (Compositor().Running() != flushedBlended_) Present(t, flushed_);
}

void WindowPixels::SetIgnoreClicks(const Target& t, bool ignore) {
    ignoreClicks_ = ignore;
    ApplyInput(t, presented_ ? flushedBlended_ : alpha_ && Compositor().Running());
}

void WindowPixels::NoteExpose(std::uint32_t sequence) {
    exposeSequence_ = sequence;
    exposeNoted_ = true;
}

void WindowPixels::Repaint(const Target& t, const QImage& current) {
    const bool putSince = exposeNoted_ && shared_.put && Before(exposeSequence_, shared_.putSequence);
    exposeNoted_ = false;
    if (t.c && !shared_.failed && shared_.shown >= 0) {
        if (putSince) return;
        PutSegment(t, shared_.shown);
        xcb_flush(t.c);
        return;
    }
    if (t.c && !shared_.failed) {
        Present(t, current);  // nothing flushed yet
        return;
    }
    t.paintStore(shownImage_.isNull() ? current : shownImage_);
}

WindowPixels::~WindowPixels() { Compositor().Forget(this); }

void WindowPixels::Release(xcb_connection_t* c) {
    Compositor().Forget(this);
    ReleaseShared(c);
    if (shared_.gc && c) xcb_free_gc(c, shared_.gc);
    *this = WindowPixels{};
}

// Copies pixels into flushed_, without sharing the context's image (which
// would then be copied at its next drawing).
void WindowPixels::Keep(const QImage& pixels) {
    if (&pixels == &flushed_) return;
    if (flushed_.size() != pixels.size()) flushed_ = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    std::memcpy(flushed_.bits(), pixels.constBits(), static_cast<std::size_t>(pixels.sizeInBytes()));
}

// The pixels are compared with those last flushed, and the window is
// shaped to them. Only when some differ that the screen can show do they
// go, as the server is to get them, into the segment not shown, to be put:
// a drag step that redraws the same frame puts nothing. For a server that
// does not blend, neither does a flush that only leaves pixels out of the
// shape (the lens's empty frame after a magnified picture): it shows none
// outside. A compositing manager may show the window's old pixels there
// until it takes in the new shape, and a capture of the screen would take
// them in: for it every changed pixel goes out.
bool WindowPixels::PresentShared(const Target& t, const QImage& image, bool blended) {
    xcb_connection_t* c = t.c;
    if (!c || shared_.failed) return false;
    const auto size = static_cast<std::size_t>(image.sizeInBytes());
    if (!SharedSegments(c, size)) return false;
    const bool comparable = shared_.shown >= 0 && presented_ && flushedBlended_ == blended;
    const Change change = ComparePixels(image, comparable ? flushed_ : QImage(), blended, drawn_);
    NoteDrawn(blended);
    if (change.any) Keep(image);
    if (!(blended ? change.any : change.visible)) {
        if (change.any) Reshape(t, bounds_);
        if (!shared_.put) PutSegment(t, shared_.shown);
        return true;
    }
    ShapeBeforePut(t, blended);
    const int next = shared_.shown < 0 ? 0 : shared_.shown ^ 1;
    Segment& s = shared_.segments[next];
    if (s.fencePending) {
        free(xcb_get_input_focus_reply(c, s.fence, nullptr));
        s.fencePending = false;
    }
    ServerPixels(image, static_cast<std::uint32_t*>(s.addr), blended);
    shared_.shown = next;
    shared_.width = image.width();
    shared_.height = image.height();
    shared_.put = false;
    PutSegment(t, next);
    ShapeAfterPut(t, blended);
    return true;
}

// Two segments of size bytes each, attached to the server.
bool WindowPixels::SharedSegments(xcb_connection_t* c, std::size_t size) {
    if (shared_.size == size) return true;
    ReleaseShared(c);
    if (!attachSegment(c, size, shared_.segments[0]) || !attachSegment(c, size, shared_.segments[1])) {
        ReleaseShared(c);
        shared_.failed = true;  // the server is elsewhere: Qt's way from now on
        return false;
    }
    shared_.size = size;
    return true;
}

void WindowPixels::PutSegment(const Target& t, int index) {
    if (!t.exposed) return;  // the expose to come puts it
    xcb_connection_t* c = t.c;
    Segment& s = shared_.segments[index];
    const auto w = static_cast<uint16_t>(shared_.width), h = static_cast<uint16_t>(shared_.height);
    shared_.putSequence = xcb_shm_put_image(c, t.id, shared_.gc, w, h, 0, 0, w, h, 0, 0, shared_.depth,
                                            XCB_IMAGE_FORMAT_Z_PIXMAP, 0, s.seg, 0)
                              .sequence;
    shared_.put = true;
    if (s.fencePending) xcb_discard_reply(c, s.fence.sequence);
    s.fence = xcb_get_input_focus(c);
    s.fencePending = true;
}

void WindowPixels::ReleaseShared(xcb_connection_t* c) {
    for (Segment& s : shared_.segments) {
        if (s.fencePending && c) xcb_discard_reply(c, s.fence.sequence);
        if (s.seg && c) xcb_shm_detach(c, s.seg);
        if (s.addr) shmdt(s.addr);
        s = Segment{};
    }
    shared_.shown = -1;
    shared_.put = false;
    shared_.size = 0;
}

void WindowPixels::Reshape(const Target& t, const DrawnBits& bits) {
    if (!t.c || !t.id) return;
    std::vector<xcb_rectangle_t> region = drawnRegion(bits);
    if (shapeSent_ && sameRegion(region, shape_)) return;
    xcb_shape_rectangles(t.c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED, t.id, 0, 0,
                         static_cast<uint32_t>(region.size()), region.data());
    shape_ = std::move(region);
    if (&bits != &shapeBits_) shapeBits_ = bits;
    shapeSent_ = true;
}

// The server draws a put only inside the window's shape, and a compositing
// manager learns of new pixels only where they are drawn. So for a server
// that blends, the shape takes in the new drawn pixels while it keeps the
// old ones until the put is done: pixels that leave it are put, transparent,
// before they leave. Otherwise the window is shaped to the new pixels at
// once (outside the shape nothing shows).
void WindowPixels::ShapeBeforePut(const Target& t, bool blended) {
    if (!blended || !shapeSent_ || shapeBits_.width != bounds_.width || shapeBits_.height != bounds_.height) {
        Reshape(t, bounds_);
        return;
    }
    bool grows = false;
    for (std::size_t i = 0; i < bounds_.bits.size(); ++i) {
        grows |= (bounds_.bits[i] & ~shapeBits_.bits[i]) != 0;
        shapeBits_.bits[i] |= bounds_.bits[i];
    }
    if (grows) Reshape(t, shapeBits_);
}

void WindowPixels::ShapeAfterPut(const Target& t, bool blended) {
    if (blended) Reshape(t, bounds_);
}

// The shape the drawn pixels need: themselves, or for a server that blends
// them, their rows filled.
void WindowPixels::NoteDrawn(bool blended) {
    bounds_ = drawn_;
    if (blended) fillRows(bounds_);
}

// Clicks reach the window where its input shape and its bounding shape
// both let them: without a compositing manager the bounding shape is the
// drawn pixels; with one it holds the empty inside too, and the input shape
// keeps clicks to the drawn pixels.
void WindowPixels::ApplyInput(const Target& t, bool blended) {
    if (!t.c || !t.id) return;
    const Input want = ignoreClicks_ ? Input::Empty : blended ? Input::Drawn : Input::Bounding;
    std::vector<xcb_rectangle_t> region;
    if (want == Input::Drawn) region = drawnRegion(drawn_);
    if (want == inputKind_ && (want != Input::Drawn || sameRegion(region, input_))) return;
    if (want == Input::Bounding)
        xcb_shape_mask(t.c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, t.id, 0, 0, XCB_NONE);
    else
        xcb_shape_rectangles(t.c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_YX_BANDED, t.id, 0, 0,
                             static_cast<uint32_t>(region.size()), region.data());
    inputKind_ = want;
    input_ = std::move(region);
}
