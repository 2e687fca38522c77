// The keyboard as tests drive it: key presses go in through Qt's window
// system entry, as the X server's would, to the window that has the focus.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "rbframework/Testing.h"
#include "rbframework_private/WindowImpl.h"

namespace rb {

namespace {

// Lets the event loop run until the condition holds, for at most two seconds.
template <class F>
bool settle(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

Qt::Key qtKey(TestKey key) {
    switch (key) {
    case TestKey::Return:
        return Qt::Key_Return;
    case TestKey::Enter:
        return Qt::Key_Enter;
    case TestKey::Escape:
        return Qt::Key_Escape;
    case TestKey::Space:
        return Qt::Key_Space;
    }
    return Qt::Key_unknown;
}

}  // namespace

bool FocusForTesting(Window& w, const std::string& control) {
    QWidget* top = w.impl().top;
    if (!top) return false;
    if (!top->isVisible()) w.Show();
    top->activateWindow();
    if (!settle([&] { return QGuiApplication::focusWindow() == top->windowHandle(); })) return false;
    if (control.empty()) return true;
    auto c = w.ControlAs<Control>(control);
    QWidget* widget = c ? c->impl().widget.data() : nullptr;
    if (!widget) return false;
    widget->setFocus(Qt::TabFocusReason);
    return settle([&] { return QApplication::focusWidget() == widget; });
}

bool PressKeyForTesting(TestKey key) {
    if (!settle([] { return QGuiApplication::focusWindow() != nullptr; })) return false;
    Qt::KeyboardModifiers mods = key == TestKey::Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(QGuiApplication::focusWindow(), qtKey(key), mods);
    return true;
}

}  // namespace rb
