// A drawing context with the semantics of a Core Graphics context:
// - the origin is at the bottom left, y upwards, single-precision pixels;
// - path points are transformed by the current transformation when they are
//   added, so a path keeps its shape when the transformation changes later,
//   while a stroke uses the line width under the transformation in force when
//   it is drawn;
// - fill colour, stroke colour, line width, font and transformation are
//   graphics state, saved and restored as a stack;
// - StrokePath and FillPath use up the current path.
//
// Every operation is virtual, so that a stand-in can record what is asked of
// it. The context of an overlay window draws into the window's own ARGB image;
// Flush puts that image on the screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "overlaywindow/CGImageZolt.h"
#include "overlaywindow/CGRectZolt.h"
#include "rbframework/Object.h"

class CGContextZolt : public rb::Object {
public:
    // A context with nothing to draw into (a stand-in's base).
    CGContextZolt();
    // A context with its own transparent width x height ARGB image.
    CGContextZolt(std::int32_t width, std::int32_t height);
    ~CGContextZolt() override;

    // Makes the pixels of rect fully transparent.
    virtual void ClearRect(const rb::Ref<CGRectZolt>& rect);
    virtual void FillRect(const rb::Ref<CGRectZolt>& rect);
    // Strokes the rectangle's outline, centred on its edges.
    virtual void StrokeRect(const rb::Ref<CGRectZolt>& rect);
    // Components and alpha from 0 to 1; values outside are clamped.
    virtual void SetRGBFillColor(float red, float green, float blue, float alpha);
    virtual void SetRGBStrokeColor(float red, float green, float blue, float alpha);
    virtual void SetLineWidth(float width);

    virtual void BeginPath();
    virtual void MoveToPoint(float x, float y);
    virtual void AddLineToPoint(float x, float y);
    virtual void AddQuadCurveToPoint(float cpx, float cpy, float x, float y);
    // An arc around (x, y) from startAngle to endAngle (radians, measured from
    // the x axis towards the y axis), clockwise or counter-clockwise as in a
    // y-upwards space; a line joins the current point to the arc's start.
    virtual void AddArc(float x, float y, float radius, float startAngle, float endAngle, bool clockwise);
    virtual void ClosePath();
    virtual void StrokePath();
    virtual void FillPath();  // non-zero winding rule

    virtual void SaveGState();
    virtual void RestoreGState();
    virtual void TranslateCTM(float tx, float ty);
    virtual void ScaleCTM(float sx, float sy);

    // The font for ShowTextAtPoint: the named family at size pixels; a family
    // the desktop lacks falls back to its sans-serif font. Text is UTF-8
    // whatever the encoding.
    virtual void SelectFont(const std::string& name, double size, std::int32_t encoding);
    // Upright text in the fill colour with its baseline starting at (x, y).
    virtual void ShowTextAtPoint(const std::string& text, float x, float y);
    // Draws the image scaled into rect, smoothly, over what is there.
    virtual void DrawPicture(const rb::Ref<CGImageZolt>& image, const rb::Ref<CGRectZolt>& rect);
    // Shows what was drawn (on the context of a window: at once).
    virtual void Flush();

    struct Impl;
    Impl& impl() { return *d_; }

private:
    std::unique_ptr<Impl> d_;
};
