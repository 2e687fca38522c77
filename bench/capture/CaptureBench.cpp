// The plug-in's captures against an X server, each beside a memcpy of the
// same number of bytes (the counter x_memcpy: capture time over memcpy time):
// the plug-in and the display services alone, and through the framework's
// host, picture included ("ThroughHost").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Xvfb.h"
#include "capture/PluginEntry.h"
#include "capture/ScreenCapture.h"
#include "displayservices/Devices.h"
#include "displayservices/Offscreen.h"
#include "rbframework/PluginHost.h"

namespace {

using Clock = std::chrono::steady_clock;

// A host that takes each offscreen and frees it at once: what is measured is
// the plug-in and the display services.
capture::HostPicture TakeAndFree(ds::Offscreen* offscreen, std::uint8_t) {
    ds::DisposeOffscreen(offscreen);
    return offscreen;  // not nil: a picture was made
}

capture::HostEntry Lookup(const char* name) {
    return std::strcmp(name, "REALBuildPictureFromGWorld") == 0 ? capture::EntryOf(&TakeAndFree) : nullptr;
}

// Median time of a memcpy of bytes between two buffers already touched.
double MemcpySeconds(std::size_t bytes) {
    std::vector<std::uint8_t> from(bytes, 1), to(bytes, 2);
    std::vector<double> times;
    for (int i = 0; i < 31; ++i) {
        const auto start = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + 15, times.end());
    return times[15];
}

template <class Capture>
void Measure(benchmark::State& state, std::size_t bytes, Capture capture) {
    const double memcpySeconds = MemcpySeconds(bytes);
    const auto start = Clock::now();
    for (auto _ : state) {
        if (!capture()) {
            state.SkipWithError("the capture yielded nil");
            return;
        }
    }
    const double perCapture =
        std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
    state.counters["x_memcpy"] = perCapture / memcpySeconds;
    state.counters["memcpy_us"] = memcpySeconds * 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_CaptureScreenRect(benchmark::State& state) {
    const auto w = static_cast<std::int32_t>(state.range(0)), h = static_cast<std::int32_t>(state.range(1));
    Measure(state, static_cast<std::size_t>(w) * h * 4,
            [&] { return capture::CaptureScreenRect(100, 100, w, h) != nullptr; });
}

void BM_CaptureMainDisplay(benchmark::State& state) {
    const ds::Device* main = ds::MainDevice();
    if (!main) {
        state.SkipWithError("no main display");
        return;
    }
    const ds::Rect& b = ds::DevicePixMap(main)->bounds;
    state.SetLabel(std::to_string(ds::RectWidth(b)) + " x " + std::to_string(ds::RectHeight(b)));
    Measure(state, static_cast<std::size_t>(ds::RectWidth(b)) * ds::RectHeight(b) * 4,
            [] { return capture::CaptureMainDisplay() != nullptr; });
}

const char* const kRectDeclaration =
    "ScreenshotRectZolt(left as integer, top as integer, width as integer, height as integer) as picture";
const char* const kMainDisplayDeclaration = "ScreenshotZolt as picture";

void BM_CaptureScreenRectThroughHost(benchmark::State& state) {
    const auto w = static_cast<std::int32_t>(state.range(0)), h = static_cast<std::int32_t>(state.range(1));
    const rb::PluginPictureFunction capture(kRectDeclaration);
    Measure(state, static_cast<std::size_t>(w) * h * 4, [&] { return !capture(100, 100, w, h).IsNil(); });
}

void BM_CaptureMainDisplayThroughHost(benchmark::State& state) {
    const ds::Rect b = ds::DevicePixMap(ds::MainDevice())->bounds;
    const rb::PluginPictureFunction capture(kMainDisplayDeclaration);
    Measure(state, static_cast<std::size_t>(ds::RectWidth(b)) * ds::RectHeight(b) * 4,
            [&] { return !capture().IsNil(); });
}

// The same, and the picture's pixels reached once, as drawing it or reading
// them does: the picture turns the captured pixels into its own order then.
void BM_CaptureMainDisplayThroughHostFirstUse(benchmark::State& state) {
    const ds::Rect b = ds::DevicePixMap(ds::MainDevice())->bounds;
    const rb::PluginPictureFunction capture(kMainDisplayDeclaration);
    Measure(state, static_cast<std::size_t>(ds::RectWidth(b)) * ds::RectHeight(b) * 4, [&] {
        const rb::Ref<rb::Picture> picture = capture();
        if (picture.IsNil()) return false;
        benchmark::DoNotOptimize(std::as_const(*picture).Bits()[0]);
        return true;
    });
}

BENCHMARK(BM_CaptureScreenRect)
    ->Args({125, 125})
    ->Args({225, 80})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureMainDisplay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureScreenRectThroughHost)
    ->Args({125, 125})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureMainDisplayThroughHost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureMainDisplayThroughHostFirstUse)->Unit(benchmark::kMillisecond);

}  // namespace

// Repetitions come from the command line (--benchmark_repetitions), as make
// bench gives them: a shared machine needs more of them than a quiet one.
int main(int argc, char** argv) {
    // A private Xvfb of 1920 x 1080 when no display is named.
    std::unique_ptr<testsupport::XvfbServer> server;
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        try {
            server = std::make_unique<testsupport::XvfbServer>(1920, 1080);
            server->PaintRootPattern();
            setenv("DISPLAY", server->Display().c_str(), 1);
        } catch (const std::exception& e) {
            std::printf("capture benchmarks skipped: no X display (%s)\n", e.what());
            return 0;
        }
    }
    if (!ds::FirstDevice()) {
        std::printf("capture benchmarks skipped: cannot reach the X display %s\n", std::getenv("DISPLAY"));
        return 0;
    }
    REALPluginMain(&Lookup);
    rb::LoadPluginFile(SCREENSHOT_PLUGIN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
