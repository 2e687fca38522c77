// Stands in for the overlay window under a drawing surface (Base is
// EasyOverlayWindow or a subclass of it): the window's geometry is plain
// values, the context is whatever the test gives, and the window's calls are
// written into the same log as the context's ("Create(300,300,300,300)",
// "Show", "Top=298").
#pragma once

#include <string>
#include <vector>

#include "overlaywindow/OverlayWindowZolt.h"
#include "rbframework/Window.h"

namespace testing_overlay {

template <class Base>
class FakeOverlayWindow : public Base {
public:
    std::vector<std::string>* log = nullptr;
    rb::Ref<CGContextZolt> context;  // what Context gives
    std::int32_t createResult = 0;
    std::int32_t left = 0, top = 0, width = 0, height = 0;

    std::int32_t Create(std::int32_t l, std::int32_t t, std::int32_t w, std::int32_t h) override {
        add("Create(" + std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(w) + "," +
            std::to_string(h) + ")");
        left = l, top = t, width = w, height = h;
        return createResult;
    }
    void InstallEventHandler() override { add("InstallEventHandler"); }
    void AttachToWindow(const rb::Ref<rb::Window>&, bool liveResize) override {
        add(std::string("AttachToWindow(") + (liveResize ? "1" : "0") + ")");
    }
    void Show() override { add("Show"); }
    void Close() override { add("Close"); }
    rb::Ref<CGContextZolt> Context() override {
        add("Context");
        return context;
    }
    void SetIgnoreClicks(bool ignore) override { add(std::string("IgnoreClicks=") + (ignore ? "1" : "0")); }

    std::int32_t Left() const override { return left; }
    std::int32_t Top() const override { return top; }
    std::int32_t Width() const override { return width; }
    std::int32_t Height() const override { return height; }
    void SetLeft(std::int32_t v) override { add("Left=" + std::to_string(left = v)); }
    void SetTop(std::int32_t v) override { add("Top=" + std::to_string(top = v)); }
    void SetWidth(std::int32_t v) override { add("Width=" + std::to_string(width = v)); }
    void SetHeight(std::int32_t v) override { add("Height=" + std::to_string(height = v)); }

protected:
    void add(const std::string& s) {
        if (log) log->push_back(s);
    }
};

}  // namespace testing_overlay
