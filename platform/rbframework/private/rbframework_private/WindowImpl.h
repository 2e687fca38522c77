// Internal to the platform layer: the Qt widgets behind windows and controls.
#pragma once

#include <QEventLoop>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

#include "rbframework/Controls.h"
#include "rbframework/Window.h"

namespace rb {

// The top-level widget of a window: passes the desktop's moves, restores
// and close requests on to the window object.
class TopLevelWidget : public QWidget {
public:
    TopLevelWidget(Window* owner, Qt::WindowFlags flags);
    Window* owner;  // cleared when the window lets go of the widget

protected:
    void moveEvent(QMoveEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

struct WindowImpl {
    QPointer<TopLevelWidget> top;
    QPointer<QMenuBar> menuBar;
    QPointer<QWidget> content;
    std::int32_t left = 0, top_ = 0;   // content position as last set or seen
    bool positioned = false;            // Left or Top was set in code
    QEventLoop* modalLoop = nullptr;      // the nested loop of ShowModal, while it runs
    int menuBarHeight() const;
};

struct ControlImpl {
    QPointer<QWidget> widget;
};

// The parent widget that controls are placed in.
QWidget* ContentWidget(Window& w);

// Presses the window's default button (cancel false) or its cancel button
// (cancel true): the first such push button, in creation order, that is
// visible and enabled. False when there is none.
bool PressKeyButton(Window& w, bool cancel);

}  // namespace rb
