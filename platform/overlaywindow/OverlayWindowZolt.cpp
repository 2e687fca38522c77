#include "overlaywindow/OverlayWindowZolt.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QBackingStore>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <QRgb>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "overlaywindow_private/CGContextImpl.h"
#include "rbframework/Runtime.h"
#include "rbframework/Window.h"
#include "rbframework_private/WindowImpl.h"

namespace {

constexpr std::int32_t kMaxSize = 32767;  // the largest X window

class SurfaceWindow;

xcb_connection_t* x11Connection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return nullptr;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
    return shape && shape->present ? c : nullptr;
}

// Whether a compositing manager runs on the window's screen (it owns the
// selection _NET_WM_CM_Sn). The first question waits for its answer; later
// ones, at most one a second, do not: the last answer counts until the
// next one is in.
class CompositorWatch {
public:
    void SetUp(xcb_connection_t* c, xcb_window_t root) {
        if (atom_) return;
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
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom_), nullptr);
        running_ = r && r->owner != XCB_NONE;
        free(r);
        asked_ = Clock::now();
    }

    bool Running(xcb_connection_t* c) {
        if (!atom_) return running_;
        if (pending_) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(c, question_, &reply, &error)) {
                pending_ = false;
                if (reply) running_ = static_cast<xcb_get_selection_owner_reply_t*>(reply)->owner != XCB_NONE;
                free(reply);
                free(error);
            }
        }
        if (!pending_ && Clock::now() - asked_ >= std::chrono::seconds(1)) {
            question_ = xcb_get_selection_owner(c, atom_).sequence;
            xcb_flush(c);  // an idle window sends nothing else that would take it along
            pending_ = true;
            asked_ = Clock::now();
        }
        return running_;
    }

private:
    using Clock = std::chrono::steady_clock;
    xcb_atom_t atom_ = XCB_NONE;
    bool running_ = false;
    bool pending_ = false;
    unsigned int question_ = 0;
    Clock::time_point asked_{};
};

CompositorWatch& Compositor() {
    static CompositorWatch watch;  // one connection, one screen
    return watch;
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

bool sameRegion(const std::vector<xcb_rectangle_t>& a, const std::vector<xcb_rectangle_t>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const xcb_rectangle_t& p, const xcb_rectangle_t& q) {
        return p.x == q.x && p.y == q.y && p.width == q.width && p.height == q.height;
    });
}

std::int32_t buttonNumber(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton: return 1;
        case Qt::RightButton: return 2;
        case Qt::MiddleButton: return 3;
        default: return 0;
    }
}

std::int32_t buttonMask(Qt::MouseButtons b) {
    return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
}

std::int32_t modifierMask(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0) |
           (m & Qt::MetaModifier ? 8 : 0);
}

}  // namespace

struct OverlayWindowZolt::Impl {
    OverlayWindowZolt* owner = nullptr;
    SurfaceWindow* window = nullptr;
    rb::Ref<CGContextZolt> context;
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    bool events = false;
    bool ignoreClicks = true;
    std::vector<xcb_rectangle_t> shape;  // the bounding shape last sent
    DrawnBits shapeBits;                 // and its pixels
    bool shapeSent = false;
    // Whether the window's visual has an alpha channel: only then can a
    // compositing manager blend its pixels with the screen.
    bool alpha = false;
    // The context's pixels at the last flush, and whether they went out for a
    // server that blends them.
    QImage flushed;
    bool flushedBlended = false;
    bool presented = false;  // flushed holds pixels
    QPointer<QWidget> attached;
    bool liveResize = false;
    bool movePending = false;  // Left or Top set, not yet sent to the window

    // Pixels go to the X server through shared memory segments when it can
    // have them; otherwise through Qt's backing store.
    struct Segment {
        xcb_shm_seg_t seg = 0;
        void* addr = nullptr;
        // The reply to a request sent after the last put from this segment:
        // once it is in, the server has read the segment and it may be
        // written again.
        xcb_get_input_focus_cookie_t fence{};
        bool fencePending = false;
    };
    struct Shared {
        xcb_gcontext_t gc = 0;
        std::uint8_t depth = 0;
        // Two segments, used in turn: the next image is written into one
        // while the server may still be reading the other.
        Segment segments[2];
        // The segment the window is to show, -1 before the first flush:
        // its pixels are those last flushed, except, for a server that does
        // not blend, outside the window's shape (there they may be older).
        int shown = -1;
        bool put = false;  // the server has been sent them, by the request putSequence
        std::uint32_t putSequence = 0;
        std::size_t size = 0;  // of each segment
        bool failed = false;
    } shared;
    // Sequence number of the last expose event of the window, when one came
    // since the last repaint.
    std::uint32_t exposeSequence = 0;
    bool exposeNoted = false;
    // Without shared memory, the pixels last flushed as the server is to get
    // them.
    QImage shownImage;
    DrawnBits drawn;  // of the pixels last written for the server

    void Present(const QImage& pixels);
    void Keep(const QImage& pixels);
    void FollowCompositor();
    void Repaint();
    void PaintStore(const QImage& pixels);
    bool PresentShared(const QImage& image, bool blended);
    bool SharedSegments(xcb_connection_t* c, std::size_t size);
    void PutSegment(xcb_connection_t* c, int index);
    void SetUpShared();
    void ReleaseShared();
    void Reshape(const DrawnBits& bits);
    void ShapeBeforePut(bool blended);
    void ShapeAfterPut(bool blended);
    void ApplyInputShape();
    void ApplyGeometry();
    void MoveSoon();
    void Dispose();
};

namespace {

class SurfaceWindow : public QWindow {
public:
    explicit SurfaceWindow(OverlayWindowZolt::Impl* d) : owner(d), store(this) {
        setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                 Qt::X11BypassWindowManagerHint);
        setSurfaceType(QSurface::RasterSurface);
        QSurfaceFormat f = format();
        f.setAlphaBufferSize(8);
        setFormat(f);
    }

    OverlayWindowZolt::Impl* owner;  // cleared when the overlay lets go of the window
    QBackingStore store;
    int dispatching = 0;  // handlers running; the window is deleted later meanwhile
    QPointF last;         // pointer position of the last event, screen coordinates

protected:
    void exposeEvent(QExposeEvent*) override {
        if (owner && isExposed()) owner->Repaint();
    }

    void timerEvent(QTimerEvent*) override {
        if (owner) owner->FollowCompositor();
    }

    bool nativeEvent(const QByteArray& type, void* message, qintptr* result) override {
        if (owner && type == "xcb_generic_event_t") {
            auto* e = static_cast<xcb_generic_event_t*>(message);
            if ((e->response_type & 0x7F) == XCB_EXPOSE) {
                owner->exposeSequence = e->full_sequence;
                owner->exposeNoted = true;
            }
        }
        return QWindow::nativeEvent(type, message, result);
    }

    bool event(QEvent* e) override {
        if (e->type() == QEvent::Enter) last = static_cast<QEnterEvent*>(e)->globalPosition();
        return QWindow::event(e);
    }

    void mousePressEvent(QMouseEvent* e) override { button(e, true); }
    void mouseReleaseEvent(QMouseEvent* e) override { button(e, false); }

    void mouseMoveEvent(QMouseEvent* e) override {
        const QPointF g = e->globalPosition();
        const float dx = float(g.x() - last.x()), dy = float(g.y() - last.y());
        last = g;
        if (e->buttons() != Qt::NoButton) {
            dispatch("OverlayWindowZolt.MouseDragged", [&](OverlayWindowZolt& w) {
                w.Event_MouseDragged(float(g.x()), float(g.y()), buttonMask(e->buttons()), dx, dy,
                                     modifierMask(e->modifiers()));
            });
        } else {
            dispatch("OverlayWindowZolt.MouseMoved", [&](OverlayWindowZolt& w) {
                w.Event_MouseMoved(float(g.x()), float(g.y()), modifierMask(e->modifiers()), dx, dy);
            });
        }
    }

    // Follows the window that the overlay is attached to.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (owner && watched == owner->attached) {
            if (e->type() == QEvent::Move) {
                auto* m = static_cast<QMoveEvent*>(e);
                owner->left += m->pos().x() - m->oldPos().x();
                owner->top += m->pos().y() - m->oldPos().y();
                owner->ApplyGeometry();
            } else if (e->type() == QEvent::Resize && owner->liveResize) {
                auto* r = static_cast<QResizeEvent*>(e);
                if (r->oldSize().isValid()) {
                    owner->owner->SetWidth(owner->width + r->size().width() - r->oldSize().width());
                    owner->owner->SetHeight(owner->height + r->size().height() - r->oldSize().height());
                }
            }
        }
        return QWindow::eventFilter(watched, e);
    }

private:
    void button(QMouseEvent* e, bool down) {
        const QPointF g = e->globalPosition();
        last = g;
        const float x = float(g.x()), y = float(g.y());
        const std::int32_t b = buttonNumber(e->button()), m = modifierMask(e->modifiers()), held = buttonMask(e->buttons());
        dispatch(down ? "OverlayWindowZolt.MouseDown" : "OverlayWindowZolt.MouseUp", [&](OverlayWindowZolt& w) {
            if (down)
                w.Event_MouseDown(x, y, b, m, held);
            else
                w.Event_MouseUp(x, y, b, m, held);
        });
    }

    template <class F>
    void dispatch(const char* name, F handler) {
        if (!owner || !owner->events) return;
        OverlayWindowZolt* target = owner->owner;
        struct Running {
            int& n;
            explicit Running(int& c) : n(c) { ++n; }
            ~Running() { --n; }
        } running(dispatching);
        // The object stays alive while its handler runs, even when the
        // handler drops the last reference to it.
        auto keep = rb::RefTo(target);
        rb::Guard(name, [&] { handler(*target); });
    }
};

}  // namespace

// After an expose: the pixels last flushed go to the window again, unless
// they were put after the server sent the expose (then they are there).
void OverlayWindowZolt::Impl::Repaint() {
    if (!window || !context || !window->isExposed()) return;
    const bool putSince = exposeNoted && shared.put && Before(exposeSequence, shared.putSequence);
    exposeNoted = false;
    xcb_connection_t* c = x11Connection();
    if (c && !shared.failed && shared.gc && shared.shown >= 0) {
        if (putSince) return;
        PutSegment(c, shared.shown);
        xcb_flush(c);
        return;
    }
    if (c && !shared.failed && shared.gc) {
        Present(context->impl().image);  // nothing flushed yet
        return;
    }
    PaintStore(shownImage.isNull() ? context->impl().image : shownImage);
}

void OverlayWindowZolt::Impl::PaintStore(const QImage& pixels) {
    if (!window->isExposed()) return;
    const QRect all(QPoint(0, 0), pixels.size());
    if (window->store.size() != pixels.size()) window->store.resize(pixels.size());
    window->store.beginPaint(all);
    {
        QPainter p(window->store.paintDevice());
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, pixels);
    }
    window->store.endPaint();
    window->store.flush(all);
}

// Whether a compositing manager runs; whether the window has alpha; the
// window's depth and a graphics context for putting pixels, when the
// server's 24- or 32-bit pixels are laid out as the context's image is.
void OverlayWindowZolt::Impl::SetUpShared() {
    xcb_connection_t* c = x11Connection();
    shared.failed = true;
    if (!c) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    shared.depth = g ? g->depth : 0;
    if (g) Compositor().SetUp(c, g->root);
    free(g);
    alpha = windowHasAlpha(c, id);
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    shared.failed = !shm || !shm->present;
    if (shared.failed) return;
    bool packed = false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == shared.depth) packed = it.data->bits_per_pixel == 32;
    if ((shared.depth != 24 && shared.depth != 32) || !packed ||
        setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        shared.failed = true;
        return;
    }
    shared.gc = xcb_generate_id(c);
    xcb_create_gc(c, shared.gc, id, 0, nullptr);
}

namespace {

// A private segment of size bytes attached to the server, readable by it
// only through this connection's attachment; removed as soon as both sides
// hold it. False when either side refuses it.
bool attachSegment(xcb_connection_t* c, std::size_t size, OverlayWindowZolt::Impl::Segment& s) {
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

// Two segments of size bytes each, attached to the server.
bool OverlayWindowZolt::Impl::SharedSegments(xcb_connection_t* c, std::size_t size) {
    if (shared.size == size) return true;
    ReleaseShared();
    if (!attachSegment(c, size, shared.segments[0]) || !attachSegment(c, size, shared.segments[1])) {
        ReleaseShared();
        shared.failed = true;  // the server is elsewhere: Qt's way from now on
        return false;
    }
    shared.size = size;
    return true;
}

void OverlayWindowZolt::Impl::PutSegment(xcb_connection_t* c, int index) {
    if (!window->isExposed()) return;  // the expose to come puts it
    Segment& s = shared.segments[index];
    const QSize size = context->impl().image.size();
    const auto w = static_cast<uint16_t>(size.width()), h = static_cast<uint16_t>(size.height());
    shared.putSequence = xcb_shm_put_image(c, static_cast<xcb_window_t>(window->winId()), shared.gc, w, h, 0, 0, w, h,
                                           0, 0, shared.depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, s.seg, 0)
                             .sequence;
    shared.put = true;
    if (s.fencePending) xcb_discard_reply(c, s.fence.sequence);
    s.fence = xcb_get_input_focus(c);
    s.fencePending = true;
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
bool OverlayWindowZolt::Impl::PresentShared(const QImage& image, bool blended) {
    xcb_connection_t* c = x11Connection();
    if (!c || shared.failed || !shared.gc) return false;
    const auto size = static_cast<std::size_t>(image.sizeInBytes());
    if (!SharedSegments(c, size)) return false;
    const bool comparable = shared.shown >= 0 && presented && flushedBlended == blended;
    const Change change = ComparePixels(image, comparable ? flushed : QImage(), blended, drawn);
    if (change.any) Keep(image);
    if (!(blended ? change.any : change.visible)) {
        if (change.any) Reshape(drawn);
        if (!shared.put) PutSegment(c, shared.shown);
        return true;
    }
    ShapeBeforePut(blended);
    const int next = shared.shown < 0 ? 0 : shared.shown ^ 1;
    Segment& s = shared.segments[next];
    if (s.fencePending) {
        free(xcb_get_input_focus_reply(c, s.fence, nullptr));
        s.fencePending = false;
    }
    ServerPixels(image, static_cast<std::uint32_t*>(s.addr), blended);
    shared.shown = next;
    shared.put = false;
    PutSegment(c, next);
    ShapeAfterPut(blended);
    return true;
}

void OverlayWindowZolt::Impl::ReleaseShared() {
    xcb_connection_t* c = x11Connection();
    for (Segment& s : shared.segments) {
        if (s.fencePending && c) xcb_discard_reply(c, s.fence.sequence);
        if (s.seg && c) xcb_shm_detach(c, s.seg);
        if (s.addr) shmdt(s.addr);
        s = Segment{};
    }
    shared.shown = -1;
    shared.put = false;
    shared.size = 0;
}

void OverlayWindowZolt::Impl::Reshape(const DrawnBits& bits) {
    xcb_connection_t* c = x11Connection();
    if (!c || !window || !window->handle()) return;
    std::vector<xcb_rectangle_t> region = drawnRegion(bits);
    if (shapeSent && sameRegion(region, shape)) return;
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED,
                         static_cast<xcb_window_t>(window->winId()), 0, 0, static_cast<uint32_t>(region.size()),
                         region.data());
    shape = std::move(region);
    if (&bits != &shapeBits) shapeBits = bits;
    shapeSent = true;
}

// The server draws a put only inside the window's shape, and a compositing
// manager learns of new pixels only where they are drawn. So for a server
// that blends, the shape takes in the new drawn pixels while it keeps the
// old ones until the put is done: pixels that leave it are put, transparent,
// before they leave. Otherwise the window is shaped to the new pixels at
// once (outside the shape nothing shows).
void OverlayWindowZolt::Impl::ShapeBeforePut(bool blended) {
    if (!blended || !shapeSent || shapeBits.width != drawn.width || shapeBits.height != drawn.height) {
        Reshape(drawn);
        return;
    }
    for (std::size_t i = 0; i < drawn.bits.size(); ++i) shapeBits.bits[i] |= drawn.bits[i];
    Reshape(shapeBits);
}

void OverlayWindowZolt::Impl::ShapeAfterPut(bool blended) {
    if (blended) Reshape(drawn);
}

void OverlayWindowZolt::Impl::ApplyInputShape() {
    xcb_connection_t* c = x11Connection();
    if (!c || !window || !window->handle()) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // The window takes input where both its input shape and its bounding
    // shape (the drawn pixels) let it.
    if (ignoreClicks)
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, 0, nullptr);
    else
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_NONE);
    xcb_flush(c);
}

// Puts pixels (the context's, or those last flushed) on the screen in the
// form the screen needs now: blended only when a compositing manager runs
// and the window has alpha to blend with.
void OverlayWindowZolt::Impl::Present(const QImage& pixels) {
    if (!window || !context) return;
    if (movePending) ApplyGeometry();
    xcb_connection_t* c = x11Connection();
    const bool blended = !c || (alpha && Compositor().Running(c));
    if (!PresentShared(pixels, blended)) {
        if (shownImage.size() != pixels.size()) shownImage = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        ComparePixels(pixels, QImage(), blended, drawn);
        ServerPixels(pixels, reinterpret_cast<std::uint32_t*>(shownImage.bits()), blended);
        ShapeBeforePut(blended);
        Keep(pixels);
        PaintStore(shownImage);
        ShapeAfterPut(blended);
    }
    flushedBlended = blended;
    presented = true;
    if (c) xcb_flush(c);
}

// Copies pixels into flushed, without sharing the context's image (which
// would then be copied at its next drawing).
void OverlayWindowZolt::Impl::Keep(const QImage& pixels) {
    if (&pixels == &flushed) return;
    if (flushed.size() != pixels.size()) flushed = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    std::memcpy(flushed.bits(), pixels.constBits(), static_cast<std::size_t>(pixels.sizeInBytes()));
}

// Called every half second on a window with alpha: when a compositing
// manager has started or stopped since the last flush, the pixels last
// flushed go out again in the form for the screen of now (otherwise the idle
// lens keeps smoothed edges dark, or unblended, until its next flush).
void OverlayWindowZolt::Impl::FollowCompositor() {
    xcb_connection_t* c = x11Connection();
    if (!c || !window || !context || !presented) return;
    if (Compositor().Running(c) != flushedBlended) Present(flushed);
}

void OverlayWindowZolt::Impl::ApplyGeometry() {
    movePending = false;
    if (window) window->setGeometry(QRect(left, top, width, height));
}

// A drag step sets Top, then Left: both reach the X server as one move, when
// the event loop next turns or at the next flush, whichever comes first.
void OverlayWindowZolt::Impl::MoveSoon() {
    if (!window || movePending) return;
    movePending = true;
    QMetaObject::invokeMethod(
        window,
        [w = window] {
            if (w->owner && w->owner->movePending) w->owner->ApplyGeometry();
        },
        Qt::QueuedConnection);
}

void OverlayWindowZolt::Impl::Dispose() {
    if (context) context->impl().onFlush = nullptr;
    context.reset();
    ReleaseShared();
    if (shared.gc)
        if (xcb_connection_t* c = x11Connection()) xcb_free_gc(c, shared.gc);
    shared = Shared{};
    shownImage = QImage();
    flushed = QImage();
    presented = false;
    if (attached && window) attached->removeEventFilter(window);
    attached = nullptr;
    if (!window) return;
    SurfaceWindow* w = window;
    window = nullptr;
    movePending = false;
    shapeSent = false;
    w->owner = nullptr;
    if (!QCoreApplication::instance()) {
        // The runtime has already stopped (the process is ending): the
        // window went with the desktop connection.
        return;
    }
    if (w->dispatching > 0) {
        // Closed from inside one of its own handlers.
        w->hide();
        w->deleteLater();
    } else {
        delete w;
    }
}

OverlayWindowZolt::OverlayWindowZolt() : d_(std::make_unique<Impl>()) { d_->owner = this; }

OverlayWindowZolt::~OverlayWindowZolt() { d_->Dispose(); }

std::int32_t OverlayWindowZolt::Create(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
    d_->Dispose();
    d_->left = left;
    d_->top = top;
    d_->width = width;
    d_->height = height;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 1;
    if (width < 1 || height < 1 || width > kMaxSize || height > kMaxSize) return 1;
    auto context = rb::New<CGContextZolt>(width, height);
    if (context->impl().image.isNull()) return 1;
    auto* w = new SurfaceWindow(d_.get());
    w->setGeometry(QRect(left, top, width, height));
    w->create();
    if (!w->handle()) {
        delete w;
        return 1;
    }
    d_->window = w;
    d_->context = context;
    Impl* d = d_.get();
    context->impl().onFlush = [d] { d->Present(d->context->impl().image); };
    d_->SetUpShared();
    if (d_->alpha) w->startTimer(500);
    // Nothing is drawn yet: the window starts with an empty shape.
    d_->drawn.Reset(width, height);
    d_->Reshape(d_->drawn);
    d_->ApplyInputShape();
    return 0;
}

void OverlayWindowZolt::InstallEventHandler() { d_->events = true; }

void OverlayWindowZolt::AttachToWindow(const rb::Ref<rb::Window>& target, bool liveResize) {
    rb::Window& t = target.deref();
    if (!d_->window) return;
    QWidget* top = t.impl().top;
    if (!top) return;
    top->winId();  // makes its native window, so that it has a window handle
    d_->window->setTransientParent(top->windowHandle());
    if (d_->attached) d_->attached->removeEventFilter(d_->window);
    d_->attached = top;
    d_->liveResize = liveResize;
    top->installEventFilter(d_->window);
}

void OverlayWindowZolt::Show() {
    if (!d_->window) return;
    if (d_->movePending) d_->ApplyGeometry();
    d_->window->show();
    if (x11Connection()) d_->window->raise();
    d_->Present(d_->context->impl().image);
}

void OverlayWindowZolt::Close() { d_->Dispose(); }

rb::Ref<CGContextZolt> OverlayWindowZolt::Context() { return d_->context; }

void OverlayWindowZolt::SetIgnoreClicks(bool ignore) {
    d_->ignoreClicks = ignore;
    d_->ApplyInputShape();
}

std::int32_t OverlayWindowZolt::Left() const { return d_->left; }
std::int32_t OverlayWindowZolt::Top() const { return d_->top; }
std::int32_t OverlayWindowZolt::Width() const { return d_->width; }
std::int32_t OverlayWindowZolt::Height() const { return d_->height; }

void OverlayWindowZolt::SetLeft(std::int32_t v) {
    d_->left = v;
    d_->MoveSoon();
}

void OverlayWindowZolt::SetTop(std::int32_t v) {
    d_->top = v;
    d_->MoveSoon();
}

void OverlayWindowZolt::SetWidth(std::int32_t v) {
    d_->width = std::clamp(v, 1, kMaxSize);
    if (d_->context) d_->context->impl().Resize(d_->width, d_->height);
    d_->ApplyGeometry();
    if (d_->context) d_->Present(d_->context->impl().image);
}

void OverlayWindowZolt::SetHeight(std::int32_t v) {
    d_->height = std::clamp(v, 1, kMaxSize);
    if (d_->context) d_->context->impl().Resize(d_->width, d_->height);
    d_->ApplyGeometry();
    if (d_->context) d_->Present(d_->context->impl().image);
}

bool OverlayWindowZolt::Event_MouseDown(float, float, std::int32_t, std::int32_t, std::int32_t) { return false; }
bool OverlayWindowZolt::Event_MouseUp(float, float, std::int32_t, std::int32_t, std::int32_t) { return false; }
bool OverlayWindowZolt::Event_MouseMoved(float, float, std::int32_t, float, float) { return false; }
bool OverlayWindowZolt::Event_MouseDragged(float, float, std::int32_t, float, float, std::int32_t) { return false; }
