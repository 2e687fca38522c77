/*
 * Implements the drawing surface on top of the overlay window. Every drawing call takes myContext,
 * flips each window y into context y by subtracting it from a fresh Height(), and strokes or fills
 * there. Colour and opacity meet in SendColor, which sends them as both fill and stroke colour;
 * opacity lives in the shared Module1::MyTransparency rather than in the object. Init must run
 * first, since the setters and drawing calls go through myContext and Clear uses myRect, and
 * Update renews both after the window changes. The mouse handlers subtract Left and Top to reach
 * window coordinates, and Module1::MouseClicked carries the press's outcome to the release and
 * drag handlers.
 */
#include "overlay/EasyOverlayWindow.h"

#include "rbframework/System.h"
#include "rbframework/Thread.h"
#include "shell/Module1.h"

using rb::Add32;
using rb::Sub32;

namespace {

// Integer results reach the context as single-precision numbers.
float F(std::int32_t v) { return static_cast<float>(v); }
float F(double v) { return static_cast<float>(v); }

}  // namespace

// --- Set-up and properties ---------------------------------------------------

void EasyOverlayWindow::Init(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                             const rb::Ref<rb::Window>& parent) {
    // A nonzero result from Create sounds the bell, and set-up continues regardless.
    if (Create(left, top, width, height) != 0) rb::Beep();
    InstallEventHandler();
    if (parent) AttachToWindow(parent, true);
    Show();
    myRect = CGMakeRectZolt(0, 0, F(Width()), F(Height()));
    // The context is fetched before the setters below because SendColor and SetLineWidth go
    // through myContext.
    myContext = Context();
    myContext->ClearRect(myRect);
    // SetForeColor sends black at whatever opacity Module1 already holds; SetTransparency then
    // resends the same colour at 255.
    SetForeColor(rb::RGB(0, 0, 0));
    SetTransparency(255);
    SetLineWidth(1);
    SetTextFont("Helvetica");
    SetTextSize(12);
    SetWidth(width);
    SetHeight(height);
}

void EasyOverlayWindow::Refresh() {
    // Before Init, or without a content rectangle, nothing is painted or flushed.
    if (!myContext || !myRect) return;
    Event_Paint();
    myContext->Flush();
}

void EasyOverlayWindow::SendColor(rb::Color c, std::int32_t alpha) {
    rb::Ref<CGContextZolt> ctx = myContext;
    CGContextZolt& context = ctx.deref();
    // Each channel becomes a fraction of 255: for 0x00C80000, red is (c >> 16) & 255 = 200, which
    // gives 200 / 255, about 0.784, while green and blue are 0.
    const float r = F(((c >> 16) & 255) / 255.0);
    const float g = F(((c >> 8) & 255) / 255.0);
    const float b = F((c & 255) / 255.0);
    // Opacity is scaled the same way: 255 gives 1.0 and 128 about 0.502.
    const float a = F(alpha / 255.0);
    context.SetRGBFillColor(r, g, b, a);
    context.SetRGBStrokeColor(r, g, b, a);
}

void EasyOverlayWindow::SetForeColor(rb::Color c) {
    // The new colour is sent at the current shared opacity, so changing colour keeps the opacity.
    SendColor(c, Transparency());
    myForeColor = c;
}

rb::Color EasyOverlayWindow::ForeColor() const { return myForeColor; }

void EasyOverlayWindow::SetTransparency(std::int32_t t) {
    SendColor(ForeColor(), t);
    // The value is stored in Module1, so every surface reads it back, but only this surface's
    // context gets the new colour and opacity.
    Module1::MyTransparency = t;
}

std::int32_t EasyOverlayWindow::Transparency() const { return Module1::MyTransparency; }

void EasyOverlayWindow::SetLineWidth(std::int32_t w) {
    rb::Ref<CGContextZolt> ctx = myContext;
    // The width goes to the context for stroking and is kept so that LineWidth and the inset
    // calculations can read it back.
    ctx->SetLineWidth(F(w));
    myLineWidth = w;
}

std::int32_t EasyOverlayWindow::LineWidth() const { return myLineWidth; }
std::int32_t EasyOverlayWindow::TextSize() const { return myTextSize; }
void EasyOverlayWindow::SetTextSize(std::int32_t size) { myTextSize = size; }
std::string EasyOverlayWindow::TextFont() const { return myTextFont; }
void EasyOverlayWindow::SetTextFont(const std::string& font) { myTextFont = font; }

// --- Drawing -------------------------------------------------------------------

void EasyOverlayWindow::FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    rb::Ref<CGContextZolt> ctx = myContext;
    const std::int32_t h = Height();
    // The context needs the bottom edge, which is Height - y - height: with Height 150, a box at y
    // 10 and 20 high starts at context y 120.
    ctx->FillRect(CGMakeRectZolt(F(x), F(Sub32(Sub32(h, y), height)), F(width), F(height)));
}

void EasyOverlayWindow::DrawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    rb::Ref<CGContextZolt> ctx = myContext;
    ctx->BeginPath();
    // Each end point is flipped on its own, so y 0 lands at context y Height, the top of the
    // content.
    ctx->MoveToPoint(F(x1), F(Sub32(Height(), y1)));
    ctx->AddLineToPoint(F(x2), F(Sub32(Height(), y2)));
    ctx->StrokePath();
}

void EasyOverlayWindow::DrawRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    rb::Ref<CGContextZolt> ctx = myContext;
    const std::int32_t h = Height();
    // A stroke is centred on its path, so the rectangle is moved in by d = ceil(lw / 2) and shrunk
    // by lw. With lw 10, a 450 x 150 box at (0, 0) becomes a 440 x 140 path at (5, 5), and its
    // stroke spans 0 to 450 by 0 to 150.
    const std::int32_t d = rb::ToInt32(rb::Ceil(LineWidth() / 2.0));
    ctx->StrokeRect(CGMakeRectZolt(F(Add32(x, d)), F(Add32(Sub32(Sub32(h, y), height), d)),
                                   F(Sub32(width, LineWidth())), F(Sub32(height, LineWidth()))));
}

void EasyOverlayWindow::DrawString(const std::string& text, std::int32_t x, std::int32_t y) {
    rb::Ref<CGContextZolt> ctx = myContext;
    // The font is selected on every call, so changes to TextFont or TextSize take effect at the
    // next string.
    ctx->SelectFont(myTextFont, static_cast<double>(myTextSize), 1);
    // The point passed is Height - y - TextSize: with Height 150, y 0 and size 12, the text is
    // drawn at context y 138.
    ctx->ShowTextAtPoint(text, F(x), F(Sub32(Sub32(Height(), y), myTextSize)));
}

void EasyOverlayWindow::AddOval(const rb::Ref<CGContextZolt>& context, const rb::Ref<CGPointZolt>& centre, float rx,
                                float ry) {
    CGContextZolt& c = context.deref();
    const CGPointZolt& p = centre.deref();
    // acos(0) * 2 is pi, so the arc below runs from 0 to 2 pi, a full turn.
    const float a = F(rb::ACos(0.0) * 2.0);
    // Translating and scaling inside a saved state turns the unit circle into an ellipse with
    // radii rx and ry at the centre, and the restore keeps the scale from affecting later strokes
    // and points.
    c.SaveGState();
    c.TranslateCTM(p.X, p.Y);
    c.ScaleCTM(rx, ry);
    // The path starts at the arc's starting point, angle 0 on the unit circle, so the arc is not
    // joined by a line to an earlier point.
    c.MoveToPoint(1, 0);
    c.AddArc(0, 0, 1, 0, F(a * 2.0), false);
    c.ClosePath();
    c.RestoreGState();
}

void EasyOverlayWindow::DrawOval(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    rb::Ref<CGContextZolt> ctx = myContext;
    // The centre is moved right and down by half the line width. With lw 10, a 290 x 290 box at
    // (0, 0) and Height 300, d is 5, the centre is (150, 150) and the radii are 145, so the
    // stroke's outer edge reaches 150 from the centre and just fills 300 x 300.
    const std::int32_t d = rb::ToInt32(LineWidth() / 2.0);
    const std::int32_t h = Height();
    auto centre = CGMakePointZolt(F(Add32(x, d) + width / 2.0), F(Sub32(Sub32(h, y), d) - height / 2.0));
    ctx->BeginPath();
    AddOval(ctx, centre, F(width / 2.0), F(height / 2.0));
    ctx->StrokePath();
}

void EasyOverlayWindow::FillOval(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    rb::Ref<CGContextZolt> ctx = myContext;
    const std::int32_t h = Height();
    // A filled oval takes no inset: its centre is the box centre flipped, Height - y - height / 2.
    auto centre = CGMakePointZolt(F(x + width / 2.0), F(Sub32(h, y) - height / 2.0));
    ctx->BeginPath();
    AddOval(ctx, centre, F(width / 2.0), F(height / 2.0));
    ctx->FillPath();
}

void EasyOverlayWindow::DrawStringWithShadow(const std::string& text, std::int32_t x, std::int32_t y,
                                             std::int32_t offset, std::int32_t transparency, rb::Color shadowColor) {
    // The current colour and opacity are kept so they can be restored after the shadow.
    const rb::Color keptColor = ForeColor();
    const std::int32_t keptTransparency = Transparency();
    SetForeColor(shadowColor);
    SetTransparency(transparency);
    // The shadow is drawn first and offset down and right by offset, so the real text covers it.
    DrawString(text, Add32(x, offset), Add32(y, offset));
    // The kept colour is sent first at the shadow's opacity; SetTransparency then resends it at
    // the kept opacity, leaving both as they were.
    SetForeColor(keptColor);
    SetTransparency(keptTransparency);
    DrawString(text, x, y);
}

void EasyOverlayWindow::doDrawRoundRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                        std::int32_t cornerWidth, std::int32_t cornerHeight, bool fill) {
    rb::Ref<CGContextZolt> ctx = myContext;
    const std::int32_t h = Height();
    const std::int32_t yb = Sub32(Sub32(h, y), height);  // bottom edge
    const std::int32_t yt = Sub32(h, y);                  // top edge
    const std::int32_t xr = Add32(x, width);              // right edge
    ctx->BeginPath();
    // The outline starts on the bottom edge just past the left corner and runs round the box, and
    // each quadratic curve uses the box's corner as its control point. With x 0, width 100 and
    // cornerWidth 10, the bottom edge runs from 10 to 90.
    ctx->MoveToPoint(F(Add32(x, cornerWidth)), F(yb));
    ctx->AddLineToPoint(F(Sub32(xr, cornerWidth)), F(yb));
    ctx->AddQuadCurveToPoint(F(xr), F(yb), F(xr), F(Add32(yb, cornerHeight)));
    ctx->AddLineToPoint(F(xr), F(Sub32(yt, cornerHeight)));
    ctx->AddQuadCurveToPoint(F(xr), F(yt), F(Sub32(xr, cornerWidth)), F(yt));
    ctx->AddLineToPoint(F(Add32(x, cornerWidth)), F(yt));
    ctx->AddQuadCurveToPoint(F(x), F(yt), F(x), F(Sub32(yt, cornerHeight)));
    ctx->AddLineToPoint(F(x), F(Add32(yb, cornerHeight)));
    ctx->AddQuadCurveToPoint(F(x), F(yb), F(Add32(x, cornerWidth)), F(yb));
    if (fill)
        ctx->FillPath();
    else
        ctx->StrokePath();
}

void EasyOverlayWindow::FillRoundRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                      std::int32_t cornerWidth, std::int32_t cornerHeight) {
    doDrawRoundRect(x, y, width, height, cornerWidth, cornerHeight, true);
}

void EasyOverlayWindow::DrawRoundRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                      std::int32_t cornerWidth, std::int32_t cornerHeight) {
    // The box is moved in by half the line width and shrunk by the whole width so the stroke stays
    // inside: with lw 4, a box at x 20 and 100 wide becomes a path at 22, 96 wide.
    const std::int32_t xs = rb::ToInt32(x + LineWidth() / 2.0);
    const std::int32_t ys = rb::ToInt32(y + LineWidth() / 2.0);
    doDrawRoundRect(xs, ys, Sub32(width, LineWidth()), Sub32(height, LineWidth()), cornerWidth, cornerHeight, false);
}

std::int32_t EasyOverlayWindow::StringWidth(const std::string& text) {
    // A 1 x 1 picture exists only to provide a Graphics object with the current font and size for
    // measuring.
    rb::Ref<rb::Picture> pic = rb::NewPicture(1, 1, 1);
    rb::Ref<rb::Graphics> g = pic->Graphics();
    g->SetTextFont(TextFont());
    g->SetTextSize(TextSize());
    return rb::ToInt32(g->StringWidth(text));
}

void EasyOverlayWindow::DrawPicture(const rb::Ref<rb::Picture>& picture, std::int32_t x, std::int32_t y) {
    rb::Ref<CGContextZolt> ctx = myContext;
    CGContextZolt& context = ctx.deref();
    rb::Picture& pic = picture.deref();
    // The picture's mask goes into the image, so the mask decides which parts show.
    auto image = CGCreateImageZolt(picture, pic.Mask());
    const std::int32_t h = Height();
    // The bottom edge is Height - y - the picture's height, so (x, y) is the picture's top left in
    // window coordinates.
    context.DrawPicture(image, CGMakeRectZolt(F(x), F(Sub32(Sub32(h, y), pic.Height())), F(pic.Width()),
                                              F(pic.Height())));
}

void EasyOverlayWindow::DrawBevelFrame(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                       rb::Color topLeftColor, rb::Color bottomRightColor) {
    const rb::Color kept = ForeColor();
    const std::int32_t lw = LineWidth();
    // The bevel is built from one-pixel lines, one pass for each pixel of the kept line width; a
    // width of zero or less draws nothing.
    SetLineWidth(1);
    const std::int32_t right = Add32(x, width), bottom = Add32(y, height);
    for (std::int64_t pass = 1; pass <= lw; ++pass) {
        const auto i = static_cast<std::int32_t>(pass);
        SetForeColor(bottomRightColor);
        // Pass i draws the right and bottom lines i pixels inside the box, then the top and left
        // lines. With lw 2, the right edge lines are at right - 1 and right - 2.
        DrawLine(Sub32(right, i), Add32(y, i), Sub32(right, i), bottom);
        DrawLine(Add32(x, i), Sub32(bottom, i), Sub32(right, i), Sub32(bottom, i));
        SetForeColor(topLeftColor);
        DrawLine(x, Add32(y, i), Sub32(right, i), Add32(y, i));
        DrawLine(Add32(x, i), y, Add32(x, i), Sub32(bottom, i));
        // Other threads get to run after each pass.
        rb::YieldToOtherThreads();
    }
    // Colour and line width go back to their kept values, and the line width is sent to the
    // context again.
    SetForeColor(kept);
    SetLineWidth(lw);
}

// Only the rectangle from the last Init or Update is erased, so a resized window needs Update
// first.
void EasyOverlayWindow::Clear() { myContext->ClearRect(myRect); }

void EasyOverlayWindow::Update() {
    // Size and context are read again, the content is erased, and then Refresh raises Paint and
    // flushes.
    myRect = CGMakeRectZolt(0, 0, F(Width()), F(Height()));
    myContext = Context();
    myContext->ClearRect(myRect);
    Refresh();
}

void EasyOverlayWindow::DrawWindow() { myContext->Flush(); }

// --- Mouse events: screen coordinates to window coordinates ------------------

bool EasyOverlayWindow::Event_MouseMoved(float x, float y, std::int32_t k, float, float) {
    // Screen coordinates become window coordinates by subtracting the window's Left and Top.
    const std::int32_t wx = rb::ToInt32(static_cast<double>(x) - Left());
    const std::int32_t wy = rb::ToInt32(static_cast<double>(y) - Top());
    Event_MouseMove(wx, wy, k);
    return false;
}

bool EasyOverlayWindow::Event_MouseDown(float x, float y, std::int32_t k1, std::int32_t k2, std::int32_t k3) {
    const std::int32_t wx = rb::ToInt32(static_cast<double>(x) - Left());
    const std::int32_t wy = rb::ToInt32(static_cast<double>(y) - Top());
    // The subclass's answer goes to Module1::MouseClicked, which decides whether the matching
    // release and drag events reach the subclass.
    const bool handled = Event_MouseDown(wx, wy, k1, k2, k3);
    Module1::MouseClicked = handled;
    return Moveable;
}

bool EasyOverlayWindow::Event_MouseUp(float x, float y, std::int32_t k1, std::int32_t k2, std::int32_t k3) {
    // The release reaches the subclass only when it took the press.
    if (Module1::MouseClicked) {
        const std::int32_t wx = rb::ToInt32(static_cast<double>(x) - Left());
        const std::int32_t wy = rb::ToInt32(static_cast<double>(y) - Top());
        Event_MouseUp(wx, wy, k1, k2, k3);
    }
    return false;
}

bool EasyOverlayWindow::Event_MouseDragged(float x, float y, std::int32_t k1, float dx, float dy, std::int32_t k2) {
    if (Moveable) {
        // The window moves by the drag's deltas, and Event_WindowDragAction is raised with the new
        // position only when a delta is nonzero.
        SetTop(rb::ToInt32(Top() + static_cast<double>(dy)));
        SetLeft(rb::ToInt32(Left() + static_cast<double>(dx)));
        if (dx != 0.0 || dy != 0.0) {
            const std::int32_t left = Left();
            const std::int32_t top = Top();
            Event_WindowDragAction(left, top);
        }
    }
    if (Module1::MouseClicked) {
        // These coordinates are taken after any move above, so they are relative to the window's
        // new position.
        const std::int32_t wx = rb::ToInt32(static_cast<double>(x) - Left());
        const std::int32_t wy = rb::ToInt32(static_cast<double>(y) - Top());
        Event_MouseDrag(wx, wy, k1, k2);
    }
    return false;
}
