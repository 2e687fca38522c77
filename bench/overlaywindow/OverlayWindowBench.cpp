// Overlay window timings on a real X server (run with DISPLAY pointing at an
// Xvfb; skipped when there is none): one drag step of the circular lens and
// one flush of a full 300 x 300 picture, each including the shaping and the
// round trip that makes sure the X server has handled everything. Beside
// each time, x_fill is its ratio to a plain 300 x 300 ARGB fill in memory.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "overlay/EasyOverlayWindow.h"
#include "rbframework/Picture.h"
#include "rbframework/Runtime.h"
#include "rbframework/Strings.h"
#include "rbframework/Thread.h"
#include "shell/Module1.h"

namespace {

using Clock = std::chrono::steady_clock;

double g_fillNs = 0;  // median time of the plain fill

void PlainFill(std::vector<std::uint32_t>& pixels, std::uint32_t v) {
    std::fill(pixels.begin(), pixels.end(), v);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
}

double MedianFillNs() {
    std::vector<std::uint32_t> pixels(300 * 300);
    std::vector<double> times;
    for (int i = 0; i < 501; ++i) {
        auto t0 = Clock::now();
        PlainFill(pixels, 0xFF000000u | static_cast<std::uint32_t>(i));
        times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
    }
    std::nth_element(times.begin(), times.begin() + 250, times.end());
    return times[250];
}

// Waits until the X server has handled every request sent so far.
void Sync() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The circular lens as it is dragged: each drag step that moves the window
// redraws the empty frame and the crosshair.
class DragLens : public EasyOverlayWindow {
public:
    int crosshairShift = 0;  // moves the crosshair, and so the window's shape
    void Event_WindowDragAction(std::int32_t, std::int32_t) override {
        Clear();
        SetLineWidth(10);
        SetForeColor(rb::RGB(200, 0, 0));
        DrawOval(0, 0, 290, 290);
        SetForeColor(rb::RGB(0, 0, 0));
        SetLineWidth(1);
        const int s = crosshairShift;
        DrawLine(140 + s, 150 + s, 160 + s, 150 + s);
        DrawLine(150 + s, 140 + s, 150 + s, 160 + s);
        DrawWindow();
    }
};

rb::Ref<DragLens> NewLens() {
    auto lens = rb::New<DragLens>();
    Module1::MyTransparency = 255;
    lens->Init(300, 300, 300, 300, nullptr);
    lens->Moveable = true;
    lens->SetIgnoreClicks(false);
    rb::Delay(0.2);  // lets the window be mapped and exposed
    return lens;
}

void ReportRatio(benchmark::State& state, Clock::duration elapsed) {
    const double perIteration = std::chrono::duration<double, std::nano>(elapsed).count() /
                                static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["x_fill"] = perIteration / g_fillNs;
}

// One drag step of the circular lens: it redraws its empty frame and
// crosshair and flushes. Argument 0: the window's shape stays the same (a
// steady drag); 1: the crosshair moves by a pixel, so every step reshapes.
void BM_LensDragStep(benchmark::State& state) {
    auto lens = NewLens();
    const bool newShape = state.range(0) != 0;
    auto t0 = Clock::now();
    for (auto _ : state) {
        if (newShape) lens->crosshairShift ^= 1;
        lens->Event_WindowDragAction(lens->Left(), lens->Top());
        Sync();
    }
    ReportRatio(state, Clock::now() - t0);
    lens->Close();
}
BENCHMARK(BM_LensDragStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The whole drag event as the window raises it: the window moves one pixel
// (back and forth) and the lens redraws.
void BM_LensDragEventWithMove(benchmark::State& state) {
    auto lens = NewLens();
    float dx = 1;
    auto t0 = Clock::now();
    for (auto _ : state) {
        static_cast<OverlayWindowZolt&>(*lens).Event_MouseDragged(450, 450, 1, dx, dx, 0);
        Sync();
        dx = -dx;
    }
    ReportRatio(state, Clock::now() - t0);
    lens->Close();
}
BENCHMARK(BM_LensDragEventWithMove)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The move alone, for comparison: the lens shows its drag look and moves a
// pixel back and forth without drawing. Most of it is the X server's work:
// it repaints the screen uncovered by the ring-shaped window.
void BM_LensMoveOnly(benchmark::State& state) {
    auto lens = NewLens();
    lens->Event_WindowDragAction(lens->Left(), lens->Top());
    int d = 1;
    auto t0 = Clock::now();
    for (auto _ : state) {
        lens->SetTop(lens->Top() + d);
        lens->SetLeft(lens->Left() + d);
        lens->DrawWindow();
        Sync();
        d = -d;
    }
    ReportRatio(state, Clock::now() - t0);
    lens->Close();
}
BENCHMARK(BM_LensMoveOnly)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A 300 x 300 opaque picture of coloured stripes.
rb::Ref<rb::Picture> StripedPicture() {
    auto picture = rb::NewPicture(300, 300, 32);
    auto g = picture->Graphics();
    for (int i = 0; i < 300; i += 10) {
        g->SetForeColor(rb::RGB(i % 256, 255 - i % 256, 128));
        g->FillRect(i, 0, 10, 300);
    }
    return picture;
}

// One flush of a full 300 x 300 picture (opaque everywhere). Its top left
// pixel changes colour each time: a flush of unchanged pixels puts nothing.
void BM_FlushFullPicture(benchmark::State& state) {
    auto lens = NewLens();
    auto picture = StripedPicture();
    lens->Clear();
    lens->DrawPicture(picture, 0, 0);
    bool red = false;
    auto t0 = Clock::now();
    for (auto _ : state) {
        red = !red;
        lens->SetForeColor(red ? rb::RGB(255, 0, 0) : rb::RGB(0, 0, 255));
        lens->FillRect(0, 0, 1, 1);
        lens->DrawWindow();
        Sync();
    }
    ReportRatio(state, Clock::now() - t0);
    lens->Close();
}
BENCHMARK(BM_FlushFullPicture)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A release and the next press of the lens: the full picture is flushed,
// then the empty frame (a flush that only removes pixels). Without a
// compositor the second flush only shapes; with one, it also puts the
// removed pixels, transparent, before the shape shrinks.
void BM_FlushPictureThenFrame(benchmark::State& state) {
    auto lens = NewLens();
    auto picture = StripedPicture();
    auto t0 = Clock::now();
    for (auto _ : state) {
        lens->Clear();
        lens->DrawPicture(picture, 0, 0);
        lens->DrawWindow();
        lens->Event_WindowDragAction(lens->Left(), lens->Top());
        Sync();
    }
    ReportRatio(state, Clock::now() - t0);
    lens->Close();
}
BENCHMARK(BM_FlushPictureThenFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The yardstick: a plain 300 x 300 ARGB fill in memory.
void BM_PlainFill300x300(benchmark::State& state) {
    std::vector<std::uint32_t> pixels(300 * 300);
    std::uint32_t v = 0;
    for (auto _ : state) PlainFill(pixels, 0xFF000000u | ++v);
}
BENCHMARK(BM_PlainFill300x300)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

bool DisplayReachable() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    xcb_connection_t* c = xcb_connect(display, nullptr);
    const bool ok = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (!DisplayReachable()) {
        std::printf("overlaywindow benchmarks skipped: no X display (point DISPLAY at an Xvfb)\n");
        return 0;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    benchmark::Initialize(&argc, argv);
    int qtArgc = 1;
    if (!rb::StartRuntime(qtArgc, argv)) return 1;
    g_fillNs = MedianFillNs();
    std::printf("plain 300 x 300 ARGB fill: %.1f us (median)\n", g_fillNs / 1000.0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rb::StopRuntime();
    return 0;
}
