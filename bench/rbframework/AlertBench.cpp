// An alert with outside text, shown for real and answered with Return as
// soon as it has the focus: the time from ShowModal to its return, for a
// short text, a 3,000-character version in the message, a 900 KB
// description in words and a 900 KB description without a break.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "rbframework/Dialogs.h"
#include "rbframework/Runtime.h"
#include "rbframework/Testing.h"

namespace {

void BM_Alert(benchmark::State& state, const std::string& message, const std::string& explanation) {
    rb::SetAlertWatcherForTesting([](const rb::AlertOnScreen&) { rb::PressKeyForTesting(rb::TestKey::Return); });
    for (auto _ : state) {
        auto d = rb::New<rb::MessageDialog>();
        d->Message = message;
        d->Explanation = explanation;
        d->CancelButton->Visible = true;
        d->AlternateActionButton->Caption = "Go to Website";
        d->AlternateActionButton->Visible = true;
        benchmark::DoNotOptimize(d->ShowModal());
    }
    rb::SetAlertWatcherForTesting(nullptr);
}

std::string Words(size_t size) {
    std::string s;
    while (s.size() < size) s += "Sharper lens, fewer faults. ";
    return s;
}

const std::string kMessage = "Version 1.4.0 is now available.";

BENCHMARK_CAPTURE(BM_Alert, short_texts, kMessage, std::string("Sharper lens."))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Alert, version_3000, "Version 1." + std::string(3000, '4') + " is now available.",
                  std::string("Sharper lens."))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Alert, description_900k_words, kMessage, Words(900000))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Alert, description_900k_unbroken, kMessage, std::string(900000, 'x'))
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::benchmark::Initialize(&argc, argv);
    if (!rb::StartRuntime(argc, argv)) {
        std::printf("alert benchmarks skipped: no X display\n");
        return 0;
    }
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    rb::StopRuntime();
    return 0;
}
