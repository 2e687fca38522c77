// The lens's rebuild on the X server of DISPLAY (`make bench` starts an Xvfb
// of 1920 x 1080): MagnifyOverlay::doIt with the real Screenshot plug-in
// (capture, stretch, mask, draw, flush), for the circle at "Slight" and the
// rectangle at "Largest". The 0.1 s pause is left out: this
// program brings its own DelayZolt, which returns at once, so the overlay
// library's is never linked in. Between two rebuilds the pending window
// events are handled, out of the timing, as the pause would.
//
// Beside each time, x_capture is its ratio to one 125 x 125 capture through
// the host (the median of a series taken at the start of the same run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "overlay/MagnifyOverlay.h"
#include "overlaywindow/DelayZolt.h"
#include "rbframework/Application.h"
#include "rbframework/Controls.h"
#include "rbframework/PluginHost.h"
#include "rbframework/Runtime.h"
#include "rbframework/Thread.h"
#include "shell/App.h"
#include "shell/Module1.h"
#include "shell/PluginEntrypoints.h"
#include "shell/Window1.h"

void DelayZolt(double) {}

namespace {

using Clock = std::chrono::steady_clock;

// Median time of a 125 x 125 capture through the host at (x, y).
double MedianCaptureSeconds(std::int32_t x, std::int32_t y) {
    std::vector<double> times;
    for (int i = 0; i < 101; ++i) {
        const auto start = Clock::now();
        auto picture = ScreenshotRectZolt(x, y, 125, 125);
        benchmark::DoNotOptimize(picture);
        picture.reset();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + 50, times.end());
    return times[50];
}

void BM_DoIt(benchmark::State& state, const std::string& shape, const std::string& magnification) {
    Module1::Shape = shape;
    Window1::Instance()->ControlAs<rb::ComboBox>("ComboBox1")->SetText(magnification);
    const bool circle = shape == "Circle";
    auto lens = rb::New<MagnifyOverlay>();
    lens->Init(300, circle ? 300 : 350, circle ? 300 : 450, circle ? 300 : 150, nullptr);
    lens->Moveable = true;
    lens->SetIgnoreClicks(false);

    // Every rebuild has to get its capture, or it would stop half-way.
    const ScreenRectCapture plugin = ScreenshotRectZolt;
    long missing = 0;
    ScreenshotRectZolt = [&](std::int32_t l, std::int32_t t, std::int32_t w, std::int32_t h) {
        auto picture = plugin(l, t, w, h);
        if (!picture) ++missing;
        return picture;
    };
    const double captureSeconds = MedianCaptureSeconds(100, 100);
    Clock::duration timed{}, events{};
    for (auto _ : state) {
        const auto start = Clock::now();
        lens->doIt(lens->Left(), lens->Top());
        const auto done = Clock::now();
        timed += done - start;
        state.PauseTiming();
        rb::YieldToOtherThreads();
        events += Clock::now() - done;
        state.ResumeTiming();
    }
    const auto perIteration = [&](Clock::duration d) {
        return std::chrono::duration<double>(d).count() /
               static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    };
    state.counters["x_capture"] = perIteration(timed) / captureSeconds;
    state.counters["capture_us"] = captureSeconds * 1e6;
    // The window events handled between two rebuilds (exposes among them).
    state.counters["events_us"] = perIteration(events) * 1e6;
    ScreenshotRectZolt = plugin;
    if (missing > 0) state.SkipWithError("the capture yielded nil");
}

BENCHMARK_CAPTURE(BM_DoIt, circle_slight, std::string("Circle"), std::string("Slight"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DoIt, rect_largest, std::string("Rect"), std::string("Largest"))->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!rb::StartRuntime(argc, argv)) {
        std::printf("lens benchmarks skipped: no X display\n");
        return 0;
    }
    rb::LoadPluginFile(VIZORB_SCREENSHOT_PLUGIN);
    const rb::PluginPictureFunction bound(kScreenshotRectDeclaration);
    if (!bound.IsBound()) return 1;
    ScreenshotRectZolt = [bound](std::int32_t l, std::int32_t t, std::int32_t w, std::int32_t h) {
        return bound(l, t, w, h);
    };

    // The lens reads the control panel's combo box; the panel's own first
    // build is stopped before it starts.
    rb::Application::Register(rb::New<App>());
    Window1::Instance()->ControlAs<rb::Thread>("Thread1")->Kill();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Module1::Overlay.reset();
    rb::Application::Unregister();
    rb::StopRuntime();
    return 0;
}
