// A drawing surface on a stand-in window with a recording context, for the
// surface's own tests: the window's calls, the context's calls and the
// events raised for the subclass all land in one log. With traceSurface set,
// the surface's own operations that other operations reach through the
// method table are logged too, marked with a leading '>'.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FakeOverlayWindow.h"
#include "RecordingContext.h"
#include "overlay/EasyOverlayWindow.h"
#include "shell/Module1.h"

namespace testing_overlay {

inline std::string Hex(rb::Color c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06X", static_cast<unsigned>(c));
    return buf;
}

class Surface : public FakeOverlayWindow<EasyOverlayWindow> {
public:
    using EasyOverlayWindow::Event_MouseDown;
    using EasyOverlayWindow::Event_MouseUp;

    bool traceSurface = false;
    bool takeClick = true;  // the answer of the subclass's MouseDown

    void Event_Paint() override { add("Paint"); }
    bool Event_MouseDown(std::int32_t x, std::int32_t y, std::int32_t k1, std::int32_t k2, std::int32_t k3) override {
        add(Call("MouseDown", S(x), S(y), S(k1), S(k2), S(k3)));
        return takeClick;
    }
    void Event_MouseUp(std::int32_t x, std::int32_t y, std::int32_t k1, std::int32_t k2, std::int32_t k3) override {
        add(Call("MouseUp", S(x), S(y), S(k1), S(k2), S(k3)));
    }
    void Event_MouseDrag(std::int32_t x, std::int32_t y, std::int32_t k1, std::int32_t k2) override {
        add(Call("MouseDrag", S(x), S(y), S(k1), S(k2)));
    }
    void Event_MouseMove(std::int32_t x, std::int32_t y, std::int32_t k) override {
        add(Call("MouseMove", S(x), S(y), S(k)));
    }
    void Event_WindowDragAction(std::int32_t left, std::int32_t top) override {
        add(Call("WindowDragAction", S(left), S(top)));
    }

    void SetForeColor(rb::Color c) override {
        trace("ForeColor=" + Hex(c));
        EasyOverlayWindow::SetForeColor(c);
    }
    void SetTransparency(std::int32_t t) override {
        trace("Transparency=" + S(t));
        EasyOverlayWindow::SetTransparency(t);
    }
    void SetLineWidth(std::int32_t w) override {
        trace("LineWidth=" + S(w));
        EasyOverlayWindow::SetLineWidth(w);
    }
    void DrawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) override {
        trace(Call("DrawLine", S(x1), S(y1), S(x2), S(y2)));
        EasyOverlayWindow::DrawLine(x1, y1, x2, y2);
    }
    void DrawString(const std::string& text, std::int32_t x, std::int32_t y) override {
        trace(Call("DrawString", text, S(x), S(y)));
        EasyOverlayWindow::DrawString(text, x, y);
    }
    void doDrawRoundRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t cw,
                         std::int32_t ch, bool fill) override {
        trace(Call("doDrawRoundRect", S(x), S(y), S(w), S(h), S(cw), S(ch), S(fill ? 1 : 0)));
        EasyOverlayWindow::doDrawRoundRect(x, y, w, h, cw, ch, fill);
    }

private:
    static std::string S(std::int32_t v) { return std::to_string(v); }
    void trace(const std::string& s) {
        if (traceSurface) add(">" + s);
    }
};

class SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Module1::MyTransparency = 0;
        Module1::MouseClicked = false;
        log.clear();
        context = rb::New<RecordingContext>(&log);
        surface = rb::New<Surface>();
        surface->log = &log;
        surface->context = context;
    }
    void TearDown() override {
        Module1::MyTransparency = 0;
        Module1::MouseClicked = false;
    }

    // A surface set up by Init on a window of this size at (300, 300), the log emptied.
    void Open(std::int32_t width, std::int32_t height) {
        surface->Init(300, 300, width, height, nullptr);
        log.clear();
    }

    // The entries logged by the surface's own operations.
    std::vector<std::string> SurfaceCalls() const {
        std::vector<std::string> out;
        for (const auto& s : log)
            if (!s.empty() && s[0] == '>') out.push_back(s.substr(1));
        return out;
    }

    std::vector<std::string> log;
    rb::Ref<RecordingContext> context;
    rb::Ref<Surface> surface;
};

}  // namespace testing_overlay
