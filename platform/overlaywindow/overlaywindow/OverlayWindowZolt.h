// The overlay window: a frameless, always-on-top window that never takes
// the keyboard focus, placed at exact screen coordinates (the window manager
// does not place it). It shows its drawing context's image; where nothing is
// drawn (alpha 0) the screen below shows and clicks pass through, with or
// without a compositing manager. The window has an alpha channel at every
// screen depth where the server offers a 32-bit visual (the Composite
// extension does). Without a compositing manager, or without such a visual,
// nothing blends the window's partly transparent pixels with the screen:
// there a faint pixel (alpha below 64) is left out of the window's shape and
// any other shows at its full colour, so that no smoothed edge shows darker
// than both what was drawn and the screen. With one, the screen shows the
// pixels last flushed and nothing older, also where the window's shape has
// just shrunk: a capture of the screen sees what the window says. Its
// shadow and its rules for unfocused windows stay out of the window's
// inside. The window follows a compositing manager that starts or stops at
// once.
//
// Left and Top are the content's top left corner in screen coordinates
// (origin at the top left of the main display, y downwards).
//
// Mouse events, from InstallEventHandler on, carry the pointer in screen
// coordinates, and are run inside the framework's handler boundary (an
// exception that leaves a handler is reported; the event loop goes on):
// - Event_MouseDown / Event_MouseUp(x, y, button, modifiers, buttons):
//   button 1 left, 2 right, 3 middle, 0 any other; modifiers a mask of
//   1 Shift, 2 Control, 4 Alt, 8 Meta; buttons the mask of the buttons held
//   after the event (1 left, 2 right, 4 middle).
// - Event_MouseMoved(x, y, modifiers, dx, dy) while no button is held.
// - Event_MouseDragged(x, y, buttons, dx, dy, modifiers) while one is held.
// dx, dy are the pointer's movement since the last event. The answer of a
// handler is the event's result; the window itself does nothing with it.
//
// Every operation is virtual: a subclass (the drawing surface) builds on
// them, and a test may stand in for the window.
#pragma once

#include <cstdint>
#include <memory>

#include "overlaywindow/CGContextZolt.h"
#include "rbframework/Object.h"

namespace rb {
class Window;
}

class OverlayWindowZolt : public rb::Object {
public:
    OverlayWindowZolt();
    ~OverlayWindowZolt() override;  // removes the window
    OverlayWindowZolt(const OverlayWindowZolt&) = delete;
    OverlayWindowZolt& operator=(const OverlayWindowZolt&) = delete;

    // Makes the window (not yet shown) with a transparent drawing context of
    // its size. 0 on success; non-zero when no window can be made (no
    // desktop connection, a size below 1 or beyond 32767 pixels). A window
    // made before is closed first.
    virtual std::int32_t Create(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
    // Mouse events flow from now on.
    virtual void InstallEventHandler();
    // Keeps the window above target and moves it along with target; with
    // liveResize it also grows and shrinks with it. Raises NilObjectException
    // on a nil target.
    virtual void AttachToWindow(const rb::Ref<rb::Window>& target, bool liveResize);
    virtual void Show();
    // Removes the window. A second Close does nothing.
    virtual void Close();
    // The content's drawing context, Width x Height pixels; nil when no
    // window was made.
    virtual rb::Ref<CGContextZolt> Context();
    // True (the default): clicks pass through the window everywhere.
    // False: the window takes the clicks on its drawn pixels.
    virtual void SetIgnoreClicks(bool ignore);

    virtual std::int32_t Left() const;
    virtual std::int32_t Top() const;
    virtual std::int32_t Width() const;
    virtual std::int32_t Height() const;
    virtual void SetLeft(std::int32_t v);
    virtual void SetTop(std::int32_t v);
    // Sizes below 1 count as 1. The context keeps its drawing from the top left.
    virtual void SetWidth(std::int32_t v);
    virtual void SetHeight(std::int32_t v);

    // The window's events; each answers a Boolean (false unless overridden).
    virtual bool Event_MouseDown(float x, float y, std::int32_t k1, std::int32_t k2, std::int32_t k3);
    virtual bool Event_MouseUp(float x, float y, std::int32_t k1, std::int32_t k2, std::int32_t k3);
    virtual bool Event_MouseMoved(float x, float y, std::int32_t k, float dx, float dy);
    virtual bool Event_MouseDragged(float x, float y, std::int32_t k1, float dx, float dy, std::int32_t k2);

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};
