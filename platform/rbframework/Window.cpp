#include "rbframework/Window.h"

#include <cxxabi.h>

#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMoveEvent>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "rbframework/Application.h"
#include "rbframework/Runtime.h"
#include "rbframework_private/WindowImpl.h"

namespace rb {

namespace {

std::vector<Ref<Window>>& openWindows() {
    static std::vector<Ref<Window>> list;
    return list;
}

// Closed windows, not owned: most are gone once their last reference is.
// One whose controls refer back to it (a thread placed on it holds its
// window) keeps itself alive; the shutdown lets go of its controls, as it
// does for the open windows. Closing the panel quits, so the panel is one.
std::vector<std::weak_ptr<Window>>& closedWindows() {
    static std::vector<std::weak_ptr<Window>> list;
    return list;
}

void rememberClosed(const Ref<Window>& w) {
    auto& list = closedWindows();
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& c) { return c.expired(); }), list.end());
    list.push_back(w.shared());
}

// Ends a window's widgets and lets go of its controls, at shutdown.
void release(Window& w) {
    if (w.impl().top) {
        w.impl().top->owner = nullptr;
        delete w.impl().top.data();
    }
    w.ReleaseControls();
}

std::string className(const Window& w) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(w).name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : typeid(w).name();
    std::free(name);
    return out;
}

// Menu texts are plain: an ampersand is shown, not taken as a mnemonic.
QString menuText(const std::string& s) { return QString::fromStdString(s).replace('&', QStringLiteral("&&")); }

void buildMenuBar(QMenuBar* mb) {
    auto app = Application::Current();
    Ref<MenuBar> bar = app ? app->MenuBar() : Ref<MenuBar>();
    QMenu* appMenu = mb->addMenu(QStringLiteral("Vizorb"));
    appMenu->setObjectName(QStringLiteral("Vizorb"));
    auto addItem = [](QMenu* menu, const Ref<MenuItem>& item) {
        QAction* a = menu->addAction(menuText(item->Text));
        a->setObjectName(QString::fromStdString(item->Name));
        std::string name = item->Name;
        QObject::connect(a, &QAction::triggered, [name] {
            if (auto app = Application::Current()) app->ChooseMenuItem(name);
        });
    };
    if (bar) {
        for (int i = 0; i < bar->Count(); ++i) {
            auto menu = bar->Item(i);
            for (int j = 0; j < menu->Count(); ++j)
                if (menu->Item(j)->IsApplicationMenuItem()) addItem(appMenu, menu->Item(j));
        }
    }
    if (!appMenu->isEmpty()) appMenu->addSeparator();
    QAction* quit = appMenu->addAction(QStringLiteral("Quit Vizorb"));
    quit->setObjectName(QStringLiteral("QuitVizorb"));
    QObject::connect(quit, &QAction::triggered, [] { Quit(0); });
    if (!bar) return;
    for (int i = 0; i < bar->Count(); ++i) {
        auto menu = bar->Item(i);
        QMenu* qm = nullptr;
        for (int j = 0; j < menu->Count(); ++j) {
            auto item = menu->Item(j);
            if (item->IsApplicationMenuItem()) continue;
            if (!qm) {
                qm = mb->addMenu(menuText(menu->Text));
                qm->setObjectName(QString::fromStdString(menu->Name));
            }
            addItem(qm, item);
        }
    }
}

}  // namespace

TopLevelWidget::TopLevelWidget(Window* o, Qt::WindowFlags flags) : QWidget(nullptr, flags), owner(o) {}

void TopLevelWidget::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    if (owner) owner->NotifyMoved();
}

void TopLevelWidget::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && owner) {
        auto* sc = static_cast<QWindowStateChangeEvent*>(e);
        if ((sc->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized)) owner->NotifyRestored();
    }
}

void TopLevelWidget::closeEvent(QCloseEvent* e) {
    // The window object decides; the widget goes with it.
    e->ignore();
    if (owner) owner->NotifyCloseRequest();
}

void TopLevelWidget::keyPressEvent(QKeyEvent* e) {
    // A key that no control took: Return and Enter press the window's
    // default button, Escape its cancel button. One handler per window, so
    // a window with several buttons has no competing shortcuts.
    const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (owner && plain && (enter || e->key() == Qt::Key_Escape)) {
        auto self = RefTo(owner);
        if (PressKeyButton(*owner, !enter)) return;
    }
    QWidget::keyPressEvent(e);
}

int WindowImpl::menuBarHeight() const {
    if (!menuBar || menuBar->isNativeMenuBar() || menuBar->isHidden()) return 0;
    return menuBar->sizeHint().height();
}

QWidget* ContentWidget(Window& w) { return w.impl().content; }

Window::Window() : d_(std::make_unique<WindowImpl>()) {}

Window::~Window() {
    if (d_->top) {
        d_->top->owner = nullptr;
        delete d_->top.data();
    }
}

void Window::Construct() {
    if (constructed_) return;
    constructed_ = true;
    open_ = true;
    // The new window is its class's instance from this moment on.
    openWindows().push_back(RefTo(this));

    d_->top = new TopLevelWidget(this, Qt::Window);
    d_->top->setAttribute(Qt::WA_DeleteOnClose, false);
    d_->menuBar = new QMenuBar(d_->top);
    d_->menuBar->setNativeMenuBar(false);
    buildMenuBar(d_->menuBar);
    d_->content = new QWidget(d_->top);
    SetProperties(props_);

    const std::string cls = className(*this);
    Guard((cls + ".Layout").c_str(), [&] { Layout(); });
    Guard((cls + ".CreateControls").c_str(), [&] { CreateControls(); });
    Guard((cls + ".AddMenuHandlers").c_str(), [&] { AddMenuHandlers(); });
    for (const auto& name : controlOrder_) {
        if (auto c = Cast<Control>(FindControl(name))) c->Open.Raise();
    }
    Guard((cls + ".Open").c_str(), [&] { Event_Open(); });

    if (props_.Visible && open_) {
        // Shown when the event loop gets to it, after the opener has placed it.
        QPointer<TopLevelWidget> top = d_->top;
        QTimer::singleShot(0, top, [top] {
            if (top && top->owner && top->owner->IsOpen() && !top->isVisible()) top->owner->Show();
        });
    }
}

namespace {

// X keeps a window's position in 16 bits: a position beyond is clamped to
// the nearest one X can address, never wrapped.
constexpr std::int64_t kMinCoord = -32768, kMaxCoord = 32767;
std::int32_t addressable(std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, kMinCoord, kMaxCoord)); }

// Where the top-level widget goes for a content area at (left, top).
QPoint framePosition(const WindowImpl& d) {
    return QPoint(d.left, addressable(std::int64_t{d.top_} - d.menuBarHeight()));
}

// The place a window comes back to when it was put out of everyone's reach.
constexpr std::int32_t kReachableLeft = 10, kReachableTop = 50;

// Whether some part of the window's title and menu bar lies on a monitor.
// Before the window manager has framed it the title's height is unknown,
// and the menu bar (or the content's top row) stands for the strip.
bool withinReach(const WindowImpl& d, const WindowProperties& p) {
    const int above = d.menuBarHeight() + (d.top->geometry().top() - d.top->frameGeometry().top());
    const QRect strip = above > 0 ? QRect(d.left, d.top_ - above, p.Width, above) : QRect(d.left, d.top_, p.Width, 1);
    const auto screens = QGuiApplication::screens();
    if (screens.isEmpty()) return true;  // nothing to measure against
    return std::any_of(screens.begin(), screens.end(),
                       [&](const QScreen* s) { return s->geometry().intersects(strip); });
}

}  // namespace

static void applyGeometry(WindowImpl& d, const WindowProperties& p) {
    if (!d.top) return;
    int mbh = 0;
    if (d.menuBar) {
        d.menuBar->setVisible(p.MenuBarVisible);
        mbh = d.menuBarHeight();
        d.menuBar->setGeometry(0, 0, p.Width, mbh);
    }
    d.content->setGeometry(0, mbh, p.Width, p.Height);
    QSize total(p.Width, p.Height + mbh);
    if (!p.Resizeable) {
        d.top->setFixedSize(total);
    } else {
        d.top->setMinimumSize(p.MinWidth, p.MinHeight + mbh);
        d.top->setMaximumSize(p.MaxWidth, p.MaxHeight + mbh);
        d.top->resize(total);
    }
    // The content area, not the frame, goes to Left and Top.
    if (d.positioned) d.top->setGeometry(QRect(framePosition(d), total));
}

void Window::SetProperties(const WindowProperties& p) {
    props_ = p;
    if (!d_->top) return;
    Qt::WindowFlags f = (p.Frame == 1 ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (p.CloseButton) f |= Qt::WindowCloseButtonHint;
    if (p.MinimizeButton) f |= Qt::WindowMinimizeButtonHint;
    if (p.MaximizeButton) f |= Qt::WindowMaximizeButtonHint;
    bool shown = d_->top->isVisible();
    d_->top->setWindowFlags(f);
    d_->top->setWindowTitle(QString::fromStdString(p.Title));
    applyGeometry(*d_, props_);
    if (shown) d_->top->show();
}

void Window::SetTitle(const std::string& t) {
    props_.Title = t;
    if (d_->top) d_->top->setWindowTitle(QString::fromStdString(t));
}

std::int32_t Window::Top() const { return d_->top_; }
std::int32_t Window::Left() const { return d_->left; }

void Window::SetTop(std::int32_t v) {
    d_->top_ = addressable(v);
    d_->positioned = true;
    applyGeometry(*d_, props_);
}

void Window::SetLeft(std::int32_t v) {
    d_->left = addressable(v);
    d_->positioned = true;
    applyGeometry(*d_, props_);
}

void Window::SetWidth(std::int32_t v) {
    props_.Width = v;
    applyGeometry(*d_, props_);
}

void Window::SetHeight(std::int32_t v) {
    props_.Height = v;
    applyGeometry(*d_, props_);
}

bool Window::IsShown() const { return d_->top && d_->top->isVisible(); }

void Window::Show() {
    if (!d_->top || !open_) return;
    // A window placed where nobody can reach it (a monitor unplugged, a
    // position edited by hand) opens at the default place instead.
    if (d_->positioned && !d_->top->isVisible() && !withinReach(*d_, props_)) {
        d_->left = kReachableLeft;
        d_->top_ = kReachableTop;
    }
    applyGeometry(*d_, props_);
    if (d_->top->isMinimized()) d_->top->showNormal();
    d_->top->show();
    d_->top->raise();
}

void Window::ShowModal() {
    if (!d_->top || !open_) return;
    auto self = RefTo(this);
    d_->top->setWindowModality(Qt::ApplicationModal);
    Show();
    // Close ends the loop; so does Quit, which exits every running loop.
    QEventLoop loop;
    QEventLoop* outer = d_->modalLoop;
    d_->modalLoop = &loop;
    if (open_ && !Quitting()) loop.exec();
    d_->modalLoop = outer;
}

void Window::Close() {
    if (!open_) return;
    auto self = RefTo(this);
    open_ = false;
    Guard((className(*this) + ".Close").c_str(), [&] { Event_Close(); });
    auto& list = openWindows();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Ref<Window>& w) { return w.get() == this; }),
               list.end());
    rememberClosed(self);
    if (d_->modalLoop) d_->modalLoop->quit();
    if (d_->top) {
        d_->top->hide();
        d_->top->owner = nullptr;
        d_->top->deleteLater();
    }
}

void Window::Minimize() {
    if (d_->top) d_->top->showMinimized();
}

void Window::Restore() {
    if (d_->top) d_->top->showNormal();
}

void Window::AddControl(const std::string& name, const Ref<Object>& control) {
    if (!control) throw NilObjectException("control " + name);
    if (!controls_.count(name)) controlOrder_.push_back(name);
    controls_[name] = control;
    if (auto c = Cast<Control>(control)) {
        c->Name = name;
        c->AttachTo(*this);
    }
}

Ref<Object> Window::FindControl(const std::string& name) const {
    auto it = controls_.find(name);
    return it == controls_.end() ? Ref<Object>() : it->second;
}

void Window::ReleaseControls() {
    controls_.clear();
    controlOrder_.clear();
}

void Window::SimulateUserMove(std::int32_t left, std::int32_t top) {
    if (!d_->top) return;
    d_->top->setGeometry(
        QRect(QPoint(addressable(left), addressable(std::int64_t{top} - d_->menuBarHeight())), d_->top->size()));
    // The offscreen platform moves at once; report as the desktop would.
    NotifyMoved();
}

void Window::SimulateCloseBox() { NotifyCloseRequest(); }

void Window::NotifyMoved() {
    if (!d_->top || !open_) return;
    const QPoint at = d_->top->geometry().topLeft();
    // Moves made in code come back with the position that was set: not a move.
    if (at == framePosition(*d_)) return;
    d_->left = addressable(at.x());
    d_->top_ = addressable(std::int64_t{at.y()} + d_->menuBarHeight());
    d_->positioned = true;
    auto self = RefTo(this);
    Guard((className(*this) + ".Moved").c_str(), [&] { Event_Moved(); });
}

void Window::NotifyRestored() {
    auto self = RefTo(this);
    Guard((className(*this) + ".Restore").c_str(), [&] { Event_Restore(); });
}

void Window::NotifyCloseRequest() {
    auto self = RefTo(this);
    Close();
}

std::vector<Ref<Window>> Window::OpenWindows() { return openWindows(); }

Ref<Window> Window::FindOpen(std::type_index type) {
    for (const auto& w : openWindows())
        if (w && std::type_index(typeid(*w)) == type && w->IsOpen()) return w;
    return {};
}

void ReleaseWindowLists() {
    auto list = std::move(openWindows());
    openWindows().clear();
    for (const auto& closed : std::exchange(closedWindows(), {}))
        if (auto w = closed.lock()) list.emplace_back(std::move(w));
    // The list holds each window while its controls go.
    for (auto& w : list)
        if (w) release(*w);
}

}  // namespace rb
