#include "overlaywindow/OverlayWindowZolt.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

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

#include "overlaywindow_private/CGContextImpl.h"
#include "overlaywindow_private/WindowPixels.h"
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
    QPointer<QWidget> attached;
    bool liveResize = false;
    bool movePending = false;  // Left or Top set, not yet sent to the window
    WindowPixels pixels;

    WindowPixels::Target Target();
    void Present(const QImage& image);
    void FollowCompositor();
    void Repaint();
    void PaintStore(const QImage& image);
    void ApplyInputShape();
    void AskFullOpacity();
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
        // 8 bits for each channel and alpha: the 32-bit visual that the
        // Composite extension offers at every screen depth (at 16 and 30
        // bits the root visual has neither alpha nor 8-bit channels).
        QSurfaceFormat f = format();
        f.setRedBufferSize(8);
        f.setGreenBufferSize(8);
        f.setBlueBufferSize(8);
        f.setAlphaBufferSize(8);
        setFormat(f);
    }

    OverlayWindowZolt::Impl* owner;  // cleared when the overlay lets go of the window
    QBackingStore store;
    int dispatching = 0;  // handlers running; the window is deleted later meanwhile
    QPointF last;         // pointer position of the last event, screen coordinates
    // The buttons whose press the window received and whose release has not
    // come: a button pressed elsewhere (say where the window showed nothing
    // at the time) makes no drag here, and its release no mouse-up.
    Qt::MouseButtons pressed;

protected:
    void exposeEvent(QExposeEvent*) override {
        if (owner && isExposed()) owner->Repaint();
    }

    bool nativeEvent(const QByteArray& type, void* message, qintptr* result) override {
        if (owner && type == "xcb_generic_event_t") {
            auto* e = static_cast<xcb_generic_event_t*>(message);
            if ((e->response_type & 0x7F) == XCB_EXPOSE) owner->pixels.NoteExpose(e->full_sequence);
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
        pressed &= e->buttons();
        if (e->buttons() != Qt::NoButton) {
            if (!pressed) return;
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
        if (down) {
            pressed = (pressed & e->buttons()) | e->button();
        } else {
            const bool received = pressed & e->button();
            pressed &= e->buttons();
            if (!received) return;
        }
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

WindowPixels::Target OverlayWindowZolt::Impl::Target() {
    WindowPixels::Target t;
    t.c = x11Connection();
    t.id = window && window->handle() ? static_cast<xcb_window_t>(window->winId()) : 0;
    t.exposed = window && window->isExposed();
    t.paintStore = [this](const QImage& image) { PaintStore(image); };
    return t;
}

void OverlayWindowZolt::Impl::Present(const QImage& image) {
    if (!window || !context) return;
    if (movePending) ApplyGeometry();
    pixels.Present(Target(), image);
}

void OverlayWindowZolt::Impl::FollowCompositor() {
    if (window && context) pixels.FollowCompositor(Target());
}

// After an expose: the pixels last flushed go to the window again, unless
// they were put after the server sent the expose (then they are there).
void OverlayWindowZolt::Impl::Repaint() {
    if (!window || !context || !window->isExposed()) return;
    pixels.Repaint(Target(), context->impl().image);
}

void OverlayWindowZolt::Impl::PaintStore(const QImage& image) {
    if (!window->isExposed()) return;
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

void OverlayWindowZolt::Impl::ApplyInputShape() {
    const WindowPixels::Target t = Target();
    pixels.SetIgnoreClicks(t, ignoreClicks);
    if (t.c) xcb_flush(t.c);
}

// A compositing manager may dim windows by rules of its own (an inactive
// opacity, say: the overlay never has the focus); the window asks to be
// shown as it is drawn.
void OverlayWindowZolt::Impl::AskFullOpacity() {
    const WindowPixels::Target t = Target();
    if (!t.c || !t.id) return;
    static const char kName[] = "_NET_WM_WINDOW_OPACITY";
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(t.c, xcb_intern_atom(t.c, 0, sizeof kName - 1, kName), nullptr);
    if (a && a->atom) {
        const std::uint32_t opaque = 0xFFFFFFFFu;
        xcb_change_property(t.c, XCB_PROP_MODE_REPLACE, t.id, a->atom, XCB_ATOM_CARDINAL, 32, 1, &opaque);
    }
    free(a);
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
    pixels.Release(x11Connection());
    if (attached && window) attached->removeEventFilter(window);
    attached = nullptr;
    if (!window) return;
    SurfaceWindow* w = window;
    window = nullptr;
    movePending = false;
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
    // Nothing is drawn yet: the window starts with an empty shape. A
    // compositing manager that starts or stops changes how pixels of a
    // window with alpha must go out.
    d_->pixels.SetUp(d_->Target(), width, height, [d] { d->FollowCompositor(); });
    d_->AskFullOpacity();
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
