// A simple drawing surface on the overlay window: integer window coordinates
// (origin at the top left of the content, y downwards), a current colour,
// transparency, line width and font, and mouse events in window coordinates
// for a subclass. With Moveable set, the window follows mouse drags.
//
// Every drawing operation turns window coordinates into the context's
// (origin at the bottom left, y upwards) at the time of the call, with the
// window's Height read anew each time. What is drawn shows when DrawWindow
// flushes the context.
//
// Events for subclasses: a subclass implements one by overriding the virtual
// Event_ method of its name; the defaults do nothing, and the Boolean one
// answers False, just as an event that is not raised. Event_MouseDown and
// Event_MouseUp with Int32 coordinates are this class's own events; the
// overloads with single-precision screen coordinates are its handlers of the
// overlay window's events. A subclass that overrides one of a pair brings the
// other back into its scope:
//     using EasyOverlayWindow::Event_MouseDown;
//     using EasyOverlayWindow::Event_MouseUp;
#pragma once

#include <cstdint>
#include <string>

#include "overlaywindow/CGContextZolt.h"
#include "overlaywindow/CGPointZolt.h"
#include "overlaywindow/CGRectZolt.h"
#include "overlaywindow/OverlayWindowZolt.h"
#include "rbframework/Object.h"
#include "rbframework/Picture.h"
#include "rbframework/Strings.h"

namespace rb {
class Window;
}

class EasyOverlayWindow : public OverlayWindowZolt {
public:
    // The surface's state; other code may read and write it.
    rb::Ref<CGRectZolt> myRect;          // the whole content, (0, 0, Width, Height) in context coordinates
    rb::Ref<CGContextZolt> myContext;    // the window's drawing context
    rb::Color myForeColor = 0;           // current colour, 0x00RRGGBB
    std::int32_t myLineWidth = 0;        // current line width, pixels
    std::string myTextFont;              // current font name
    std::int32_t myTextSize = 0;         // current text size
    bool Moveable = false;               // the window follows mouse drags

    // Handlers of the overlay window's events (screen coordinates).
    bool Event_MouseMoved(float x, float y, std::int32_t k, float, float) override;
    bool Event_MouseUp(float x, float y, std::int32_t k1, std::int32_t k2, std::int32_t k3) override;
    bool Event_MouseDragged(float x, float y, std::int32_t k1, float dx, float dy, std::int32_t k2) override;
    // Answers Moveable, whether or not the subclass took the click.
    bool Event_MouseDown(float x, float y, std::int32_t k1, std::int32_t k2, std::int32_t k3) override;

    // Creates and shows the window and sets the drawing defaults; called once,
    // right after the object is made. parent may be nil. A window that cannot
    // be made sounds the bell, and Init goes on.
    virtual void Init(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                      const rb::Ref<rb::Window>& parent);
    // Raises Paint and flushes, when there is a context and a content rectangle.
    virtual void Refresh();
    virtual void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    virtual void SetForeColor(rb::Color c);
    virtual void DrawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
    virtual void SetLineWidth(std::int32_t w);
    virtual std::int32_t LineWidth() const;
    // A frame whose stroke lies inside the box.
    virtual void DrawRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    // Text with its baseline TextSize pixels below y.
    virtual void DrawString(const std::string& text, std::int32_t x, std::int32_t y);
    virtual std::int32_t TextSize() const;
    virtual void SetTextSize(std::int32_t size);
    virtual std::string TextFont() const;
    virtual void SetTextFont(const std::string& font);
    // An ellipse of the box's size moved right and down by half the line
    // width: a frame that fills a box of size S is drawn with the size S - lw.
    virtual void DrawOval(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    virtual void DrawStringWithShadow(const std::string& text, std::int32_t x, std::int32_t y, std::int32_t offset,
                                      std::int32_t transparency, rb::Color shadowColor);
    virtual rb::Color ForeColor() const;
    // Opacity 0 to 255 (255 opaque), one value for every surface.
    virtual void SetTransparency(std::int32_t t);
    virtual std::int32_t Transparency() const;
    // A rectangle with quadratic corners; cornerWidth and cornerHeight are
    // each corner's extents.
    virtual void doDrawRoundRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                 std::int32_t cornerWidth, std::int32_t cornerHeight, bool fill);
    // Width of text in the current font and size, in pixels.
    virtual std::int32_t StringWidth(const std::string& text);
    // The picture at its own size with its top left at (x, y); its mask gives
    // the transparency.
    virtual void DrawPicture(const rb::Ref<rb::Picture>& picture, std::int32_t x, std::int32_t y);
    // A frame LineWidth pixels deep inside the box, of one-pixel lines.
    virtual void DrawBevelFrame(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                rb::Color topLeftColor, rb::Color bottomRightColor);
    // Erases the whole content to transparency.
    virtual void Clear();
    virtual void FillOval(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    // Follows the window's present size and context: erases, then Refresh.
    virtual void Update();
    virtual void FillRoundRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                               std::int32_t cornerWidth, std::int32_t cornerHeight);
    virtual void DrawRoundRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                               std::int32_t cornerWidth, std::int32_t cornerHeight);
    // Puts what was drawn on the screen.
    virtual void DrawWindow();

    // Adds an ellipse with centre and radii rx, ry to the context's current
    // path, leaving the context's transformation as it was.
    void AddOval(const rb::Ref<CGContextZolt>& context, const rb::Ref<CGPointZolt>& centre, float rx, float ry);

    // Events for subclasses, in window coordinates: x, y, then the Int32s of
    // the window's event. Raised by Refresh, Event_MouseDown,
    // Event_MouseDragged, Event_MouseUp, Event_MouseMoved and
    // Event_MouseDragged respectively.
    virtual void Event_Paint() {}
    // Answers whether the subclass takes the click.
    virtual bool Event_MouseDown(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return false; }
    // k1 and k2: the first and last Int32 of the window's drag event.
    virtual void Event_MouseDrag(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
    virtual void Event_MouseUp(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
    virtual void Event_MouseMove(std::int32_t, std::int32_t, std::int32_t) {}
    // The window's screen position after a drag step that moved it.
    virtual void Event_WindowDragAction(std::int32_t, std::int32_t) {}

private:
    // Sends colour c with opacity alpha (0 to 255) as fill and stroke colour.
    void SendColor(rb::Color c, std::int32_t alpha);
};
