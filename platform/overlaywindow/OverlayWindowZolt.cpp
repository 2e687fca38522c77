#include "overlaywindow/OverlayWindowZolt.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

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
#include <algorithm>
#include <bit>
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

// Bit x of a row's mask: pixel x is drawn (premultiplied: a pixel of alpha
// 0 is 0 as a whole). Bits beyond the row's end are 0.
void drawnBits(const std::uint32_t* row, int width, std::vector<std::uint64_t>& bits) {
    bits.assign(static_cast<std::size_t>(width + 63) / 64, 0);
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const auto empty = static_cast<std::uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, zero))));
        bits[static_cast<std::size_t>(x) / 64] |= (~empty & 15u) << (x % 64);
    }
#endif
    for (; x < width; ++x)
        if (row[x] != 0) bits[static_cast<std::size_t>(x) / 64] |= std::uint64_t{1} << (x % 64);
}

// The first x from `from` on whose bit is `set`; width when there is none.
int nextBit(const std::vector<std::uint64_t>& bits, int from, int width, bool set) {
    for (auto i = static_cast<std::size_t>(from) / 64; i < bits.size(); ++i) {
        std::uint64_t word = set ? bits[i] : ~bits[i];
        if (i == static_cast<std::size_t>(from) / 64) word &= ~std::uint64_t{0} << (from % 64);
        if (word) return std::min(width, static_cast<int>(i * 64) + std::countr_zero(word));
    }
    return width;
}

// The drawn pixels (alpha above zero) as rectangles in y-x banded order:
// runs of each row, with equal consecutive rows merged into one band.
std::vector<xcb_rectangle_t> drawnRegion(const QImage& image) {
    std::vector<xcb_rectangle_t> out;
    std::vector<std::uint64_t> bits, previous;
    std::size_t band = 0;
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y) {
        drawnBits(reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)), w, bits);
        const bool drawn = std::any_of(bits.begin(), bits.end(), [](std::uint64_t b) { return b != 0; });
        if (drawn && bits == previous) {
            for (std::size_t i = band; i < out.size(); ++i) ++out[i].height;
        } else {
            band = out.size();
            for (int x = nextBit(bits, 0, w, true); x < w; x = nextBit(bits, x, w, true)) {
                const int end = nextBit(bits, x, w, false);
                out.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(end - x), 1});
                x = end;
            }
        }
        previous.swap(bits);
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
    bool shapeSent = false;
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
        int next = 0;
        std::size_t size = 0;  // of each segment
        bool failed = false;
    } shared;

    void Present();
    void Paint();
    bool PutShared();
    void SetUpShared();
    void ReleaseShared();
    void Reshape();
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
        if (owner && isExposed()) owner->Paint();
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

void OverlayWindowZolt::Impl::Paint() {
    if (!window || !context || !window->isExposed()) return;
    if (PutShared()) return;
    const QImage& image = context->impl().image;
    const QRect all(QPoint(0, 0), image.size());
    if (window->store.size() != image.size()) window->store.resize(image.size());
    window->store.beginPaint(all);
    {
        QPainter p(window->store.paintDevice());
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, image);
    }
    window->store.endPaint();
    window->store.flush(all);
}

// The window's depth and a graphics context for putting pixels, when the
// server's 24- or 32-bit pixels are laid out as the context's image is.
void OverlayWindowZolt::Impl::SetUpShared() {
    xcb_connection_t* c = x11Connection();
    const xcb_query_extension_reply_t* shm = c ? xcb_get_extension_data(c, &xcb_shm_id) : nullptr;
    shared.failed = !shm || !shm->present;
    if (shared.failed) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    shared.depth = g ? g->depth : 0;
    free(g);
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

bool OverlayWindowZolt::Impl::PutShared() {
    xcb_connection_t* c = x11Connection();
    if (!c || shared.failed || !shared.gc) return false;
    const QImage& image = context->impl().image;
    const auto size = static_cast<std::size_t>(image.sizeInBytes());
    if (shared.size != size) {
        ReleaseShared();
        if (!attachSegment(c, size, shared.segments[0]) || !attachSegment(c, size, shared.segments[1])) {
            ReleaseShared();
            shared.failed = true;  // the server is elsewhere: Qt's way from now on
            return false;
        }
        shared.size = size;
    }
    Segment& s = shared.segments[shared.next];
    shared.next ^= 1;
    if (s.fencePending) {
        free(xcb_get_input_focus_reply(c, s.fence, nullptr));
        s.fencePending = false;
    }
    std::memcpy(s.addr, image.constBits(), size);
    xcb_shm_put_image(c, static_cast<xcb_window_t>(window->winId()), shared.gc, static_cast<uint16_t>(image.width()),
                      static_cast<uint16_t>(image.height()), 0, 0, static_cast<uint16_t>(image.width()),
                      static_cast<uint16_t>(image.height()), 0, 0, shared.depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                      s.seg, 0);
    s.fence = xcb_get_input_focus(c);
    s.fencePending = true;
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
    shared.next = 0;
    shared.size = 0;
}

void OverlayWindowZolt::Impl::Reshape() {
    xcb_connection_t* c = x11Connection();
    if (!c || !window || !context || !window->handle()) return;
    std::vector<xcb_rectangle_t> region = drawnRegion(context->impl().image);
    if (shapeSent && sameRegion(region, shape)) return;
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED,
                         static_cast<xcb_window_t>(window->winId()), 0, 0, static_cast<uint32_t>(region.size()),
                         region.data());
    shape = std::move(region);
    shapeSent = true;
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

void OverlayWindowZolt::Impl::Present() {
    if (!window) return;
    if (movePending) ApplyGeometry();
    Reshape();
    Paint();
    if (xcb_connection_t* c = x11Connection()) xcb_flush(c);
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
    context->impl().onFlush = [d] { d->Present(); };
    d_->SetUpShared();
    // Nothing is drawn yet: the window starts with an empty shape.
    d_->Reshape();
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
    d_->Present();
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
    d_->Present();
}

void OverlayWindowZolt::SetHeight(std::int32_t v) {
    d_->height = std::clamp(v, 1, kMaxSize);
    if (d_->context) d_->context->impl().Resize(d_->width, d_->height);
    d_->ApplyGeometry();
    d_->Present();
}

bool OverlayWindowZolt::Event_MouseDown(float, float, std::int32_t, std::int32_t, std::int32_t) { return false; }
bool OverlayWindowZolt::Event_MouseUp(float, float, std::int32_t, std::int32_t, std::int32_t) { return false; }
bool OverlayWindowZolt::Event_MouseMoved(float, float, std::int32_t, float, float) { return false; }
bool OverlayWindowZolt::Event_MouseDragged(float, float, std::int32_t, float, float, std::int32_t) { return false; }
