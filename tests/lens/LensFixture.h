// The lens, the lens builder and the control panel on Qt's offscreen
// platform: one real control panel per test program (closing it quits, so it
// stays open), put back into a known state before each test, a registered
// App, a private settings folder, and a stand-in for the screen capture that
// records what it is asked for and answers with pictures the test builds.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "FakeOverlayWindow.h"
#include "RecordingContext.h"
#include "Xvfb.h"
#include "overlay/MagnifyOverlay.h"
#include "rbframework/Application.h"
#include "rbframework/Controls.h"
#include "rbframework/Picture.h"
#include "rbframework/Runtime.h"
#include "rbframework/Thread.h"
#include "shell/App.h"
#include "shell/Module1.h"
#include "shell/PluginEntrypoints.h"
#include "shell/Window1.h"

namespace testing_lens {

using Calls = std::vector<std::string>;
using testing_overlay::Call;

inline std::string S(std::int32_t v) { return std::to_string(v); }

// The lists one after the other.
inline Calls Join(std::initializer_list<Calls> parts) {
    Calls out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// "capture(385,385,125,125)"
inline std::string CaptureEntry(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
    return Call("capture", S(left), S(top), S(width), S(height));
}

// Row y of a picture's pixels, 0xAARRGGBB each.
inline std::uint32_t* RowOf(const rb::Ref<rb::Picture>& pic, std::int32_t y) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(pic->Bits()) +
                                            static_cast<std::ptrdiff_t>(y) * pic->BytesPerRow());
}

inline std::uint32_t PixelOf(const rb::Ref<rb::Picture>& pic, std::int32_t x, std::int32_t y) {
    return RowOf(pic, y)[x];
}

// A picture whose red follows the column and green the row, in equal steps
// as large as fit: a smooth stretch of it gives back, at each pixel, where in
// the picture it was taken from.
inline rb::Ref<rb::Picture> Ramp(std::int32_t width, std::int32_t height) {
    auto pic = rb::NewPicture(width, height, 32);
    const std::uint32_t sx = width > 1 ? 255u / static_cast<std::uint32_t>(width - 1) : 0;
    const std::uint32_t sy = height > 1 ? 255u / static_cast<std::uint32_t>(height - 1) : 0;
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint32_t* row = RowOf(pic, y);
        for (std::int32_t x = 0; x < width; ++x)
            row[x] = 0xFF000000u | static_cast<std::uint32_t>(x) * sx << 16 | static_cast<std::uint32_t>(y) * sy << 8;
    }
    return pic;
}

// Stands in for the plug-in's ScreenshotRectZolt: records each request (in
// `calls`, and in a shared log when one is given) and answers with `answer`,
// by default a ramp of the size asked for.
class CaptureStub {
public:
    struct Request {
        std::int32_t left, top, width, height;
    };
    std::vector<Request> calls;
    std::vector<std::string>* log = nullptr;
    std::function<rb::Ref<rb::Picture>(const Request&)> answer = [](const Request& r) {
        return Ramp(r.width, r.height);
    };
    std::function<void()> onCall;          // runs at each request, before the answer
    std::weak_ptr<rb::Object> lastAnswer;  // the picture handed out last

    void Install() {
        ScreenshotRectZolt = [this](std::int32_t l, std::int32_t t, std::int32_t w, std::int32_t h) {
            calls.push_back({l, t, w, h});
            if (log) log->push_back(">" + CaptureEntry(l, t, w, h));
            if (onCall) onCall();
            rb::Ref<rb::Picture> pic = answer(calls.back());
            lastAnswer = pic.shared();
            return pic;
        };
    }
    static void Uninstall() {
        ScreenshotRectZolt = [](std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
            return rb::Ref<rb::Picture>();
        };
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> out;
        for (const auto& r : calls) out.push_back(CaptureEntry(r.left, r.top, r.width, r.height));
        return out;
    }
};

class LensTest : public ::testing::Test {
protected:
    void SetUp() override {
        config = testsupport::MakeTempDir("vizorb-lens");
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        if (!App::Instance()) rb::Application::Register(rb::New<App>());
        panel = Window1::Instance();

        // A known panel: lens meant to be shown, unfolded, "Circle", "Slight";
        // no lens yet and no build pending.
        Module1::Shape = "Circle";
        Radio("Circle")->SetValue(true);  // raises Action, which schedules a build ...
        Thread()->Kill();                 // ... cancelled here
        Button()->SetCaption("Hide");
        Label()->SetText("Shrink");
        panel->SetHeight(90);
        panel->SetWidth(175);
        Combo()->SetListIndex(0);
        Module1::S1 = "Slight";
        Module1::MagIndex = 0;
        Module1::Overlay.reset();
        Module1::MyTransparency = 0;
        Module1::MouseClicked = false;
        capture.Install();
        reportedBefore = rb::ReportedExceptionCount();
    }

    void TearDown() override {
        Thread()->Kill();
        Module1::Overlay.reset();
        CaptureStub::Uninstall();
        unsetenv("XDG_CONFIG_HOME");
        testsupport::RemoveTree(config);
    }

    rb::Ref<rb::RadioButton> Radio(const std::string& name) const { return panel->ControlAs<rb::RadioButton>(name); }
    rb::Ref<rb::PushButton> Button() const { return panel->ControlAs<rb::PushButton>("PushButton1"); }
    rb::Ref<rb::StaticText> Label() const { return panel->ControlAs<rb::StaticText>("StaticText1"); }
    rb::Ref<rb::ComboBox> Combo() const { return panel->ControlAs<rb::ComboBox>("ComboBox1"); }
    rb::Ref<rb::DisclosureTriangle> Triangle() const {
        return panel->ControlAs<rb::DisclosureTriangle>("DisclosureTriangle1");
    }
    rb::Ref<rb::Thread> Thread() const { return panel->ControlAs<rb::Thread>("Thread1"); }

    // Lets the event loop run until the panel's thread has no run left.
    bool WaitForBuild(double seconds = 5) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (Thread()->IsRunning()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            rb::Delay(0.01);
        }
        return true;
    }

    // Errors reported at a handler's or a run's boundary since SetUp.
    int Reported() const { return rb::ReportedExceptionCount() - reportedBefore; }

    std::string config;
    rb::Ref<Window1> panel;
    CaptureStub capture;
    int reportedBefore = 0;
};

// The lens on a stand-in window with a recording context. Besides the
// context's calls, the lens's own calls on its drawing surface are logged,
// marked with a leading '>' ("DrawOval(0,0,290,290)"), and the picture it
// hands to DrawPicture is kept for a look at its pixels.
class FakeLens : public testing_overlay::FakeOverlayWindow<MagnifyOverlay> {
public:
    rb::Ref<rb::Picture> drawn;

    void Clear() override {
        trace("Clear");
        MagnifyOverlay::Clear();
    }
    void SetLineWidth(std::int32_t w) override {
        trace("LineWidth=" + S(w));
        MagnifyOverlay::SetLineWidth(w);
    }
    void SetForeColor(rb::Color c) override {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(c));
        trace(std::string("ForeColor=") + hex);
        MagnifyOverlay::SetForeColor(c);
    }
    void DrawOval(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override {
        trace(Call("DrawOval", S(x), S(y), S(w), S(h)));
        MagnifyOverlay::DrawOval(x, y, w, h);
    }
    void DrawRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override {
        trace(Call("DrawRect", S(x), S(y), S(w), S(h)));
        MagnifyOverlay::DrawRect(x, y, w, h);
    }
    void DrawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) override {
        trace(Call("DrawLine", S(x1), S(y1), S(x2), S(y2)));
        MagnifyOverlay::DrawLine(x1, y1, x2, y2);
    }
    void DrawPicture(const rb::Ref<rb::Picture>& picture, std::int32_t x, std::int32_t y) override {
        drawn = picture;
        trace(Call("DrawPicture", S(picture->Width()) + "x" + S(picture->Height()), S(x), S(y)));
        MagnifyOverlay::DrawPicture(picture, x, y);
    }
    void DrawWindow() override {
        trace("DrawWindow");
        MagnifyOverlay::DrawWindow();
    }

private:
    void trace(const std::string& s) { add(">" + s); }
};

// A lens on a stand-in window at (300, 300), its capture stand-in writing
// into the same log.
class FakeLensTest : public LensTest {
protected:
    void OpenLens(std::int32_t width, std::int32_t height) {
        lens = rb::New<FakeLens>();
        lens->log = &log;
        lens->context = rb::New<testing_overlay::RecordingContext>(&log);
        lens->Init(300, 300, width, height, nullptr);
        lens->Moveable = true;
        capture.log = &log;
        log.clear();
    }

    // The lens's own calls and the capture requests, in order.
    Calls LensCalls() const {
        Calls out;
        for (const auto& s : log)
            if (!s.empty() && s[0] == '>') out.push_back(s.substr(1));
        return out;
    }

    std::vector<std::string> log;
    rb::Ref<FakeLens> lens;
};

}  // namespace testing_lens
