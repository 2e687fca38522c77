// A drawing context that records every call, with its arguments, as a line
// of text: "FillRect(10,9,430,130)". Numbers are written in their shortest
// exact form, so a test compares the single-precision values themselves.
#pragma once

#include <charconv>
#include <string>
#include <vector>

#include "overlaywindow/CGContextZolt.h"

namespace testing_overlay {

// Writes the shortest text that reads back as the same float. Because of this, 128 / 255 as a
// float is written differently from the same quotient as a double.
inline std::string Num(float v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The double form, used for SelectFont's size.
inline std::string Num(double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// "name(a,b,c)"
template <class... A>
std::string Call(const std::string& name, const A&... args) {
    std::string out = name + "(";
    bool first = true;
    auto put = [&](const std::string& s) {
        if (!first) out += ",";
        out += s;
        first = false;
    };
    (put(args), ...);
    return out + ")";
}

class RecordingContext : public CGContextZolt {
public:
    // The log is borrowed, not owned, and must outlive the context. Unlike the fake window, add
    // does not check the log for null.
    explicit RecordingContext(std::vector<std::string>* log) : log_(log) {}

    void ClearRect(const rb::Ref<CGRectZolt>& r) override { add(Call("ClearRect", rect(r))); }
    void FillRect(const rb::Ref<CGRectZolt>& r) override { add(Call("FillRect", rect(r))); }
    void StrokeRect(const rb::Ref<CGRectZolt>& r) override { add(Call("StrokeRect", rect(r))); }
    void SetRGBFillColor(float r, float g, float b, float a) override {
        add(Call("SetRGBFillColor", Num(r), Num(g), Num(b), Num(a)));
    }
    void SetRGBStrokeColor(float r, float g, float b, float a) override {
        add(Call("SetRGBStrokeColor", Num(r), Num(g), Num(b), Num(a)));
    }
    void SetLineWidth(float w) override { add(Call("SetLineWidth", Num(w))); }
    void BeginPath() override { add("BeginPath"); }
    void MoveToPoint(float x, float y) override { add(Call("MoveToPoint", Num(x), Num(y))); }
    void AddLineToPoint(float x, float y) override { add(Call("AddLineToPoint", Num(x), Num(y))); }
    void AddQuadCurveToPoint(float cx, float cy, float x, float y) override {
        add(Call("AddQuadCurveToPoint", Num(cx), Num(cy), Num(x), Num(y)));
    }
    void AddArc(float x, float y, float r, float a0, float a1, bool cw) override {
        // The clockwise flag is written as 1 or 0.
        add(Call("AddArc", Num(x), Num(y), Num(r), Num(a0), Num(a1), std::string(cw ? "1" : "0")));
    }
    void ClosePath() override { add("ClosePath"); }
    void StrokePath() override { add("StrokePath"); }
    void FillPath() override { add("FillPath"); }
    void SaveGState() override { add("SaveGState"); }
    void RestoreGState() override { add("RestoreGState"); }
    void TranslateCTM(float tx, float ty) override { add(Call("TranslateCTM", Num(tx), Num(ty))); }
    void ScaleCTM(float sx, float sy) override { add(Call("ScaleCTM", Num(sx), Num(sy))); }
    // The size is a double written by Num(double), and the encoding is an integer written by
    // to_string.
    void SelectFont(const std::string& name, double size, std::int32_t enc) override {
        add(Call("SelectFont", name, Num(size), std::to_string(enc)));
    }
    void ShowTextAtPoint(const std::string& text, float x, float y) override {
        add(Call("ShowTextAtPoint", text, Num(x), Num(y)));
    }
    void DrawPicture(const rb::Ref<CGImageZolt>& image, const rb::Ref<CGRectZolt>& r) override {
        // Only the image's size is logged, as width x height, followed by the target rectangle.
        const CGImageZolt& img = image.deref();
        add(Call("DrawPicture", std::to_string(img.Width()) + "x" + std::to_string(img.Height()), rect(r)));
    }
    void Flush() override { add("Flush"); }

private:
    // The rectangle is written as its four numbers without parentheses of its own, so the call
    // reads as name(x,y,width,height).
    static std::string rect(const rb::Ref<CGRectZolt>& r) {
        const CGRectZolt& v = r.deref();
        return Num(v.X) + "," + Num(v.Y) + "," + Num(v.Width) + "," + Num(v.Height);
    }
    void add(std::string s) { log_->push_back(std::move(s)); }
    std::vector<std::string>* log_;
};

}  // namespace testing_overlay
