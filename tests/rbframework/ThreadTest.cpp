#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rbframework/Runtime.h"
#include "rbframework/Thread.h"

using namespace rb;

namespace {

// Pumps the event loop until cond holds (or a second has passed).
template <class F>
bool pumpUntil(F cond) {
    for (int i = 0; i < 200 && !cond(); ++i) Delay(0.005);
    return cond();
}

struct Probe {
    std::vector<std::string>* log;
    ~Probe() { log->push_back("unwound"); }
};

class LoggingThread : public Thread {
public:
    std::vector<std::string> log;
    double pause = 0.2;
    void Event_Run() override {
        Probe p{&log};
        log.push_back("start");
        Delay(pause);
        log.push_back("after pause");
    }
};

}  // namespace

TEST(Thread, RunIsScheduledAndRunsToItsEnd) {
    auto t = New<LoggingThread>();
    t->pause = 0.01;
    t->Run();
    EXPECT_TRUE(t->log.empty());  // Run returns before the run starts
    ASSERT_TRUE(pumpUntil([&] { return !t->IsRunning(); }));
    EXPECT_EQ(t->log, (std::vector<std::string>{"start", "after pause", "unwound"}));
}

TEST(Thread, KillUnwindsARunWaitingInItsPauseAndKeepsWhatItDid) {
    auto t = New<LoggingThread>();
    t->Run();
    ASSERT_TRUE(pumpUntil([&] { return !t->log.empty(); }));
    t->Kill();
    EXPECT_FALSE(t->IsRunning());
    EXPECT_EQ(t->log, (std::vector<std::string>{"start", "unwound"}));
    // The killed run's pending wake-up does nothing.
    Delay(0.3);
    EXPECT_EQ(t->log.size(), 2u);
}

TEST(Thread, KillOfAnIdleThreadIsHarmlessAndKillThenRunStartsAfresh) {
    auto t = New<LoggingThread>();
    t->Kill();
    t->pause = 0.01;
    t->Run();
    t->Kill();  // before it started: it never starts
    Delay(0.05);
    EXPECT_TRUE(t->log.empty());
    t->Kill();
    t->Run();
    ASSERT_TRUE(pumpUntil([&] { return !t->IsRunning(); }));
    EXPECT_EQ(t->log.back(), "unwound");
    EXPECT_EQ(t->log.front(), "start");
}

TEST(Thread, AnExceptionLeavingARunIsReportedAndTheLoopGoesOn) {
    struct Failing : Thread {
        void Event_Run() override { throw std::runtime_error("boom"); }
    };
    int before = ReportedExceptionCount();
    auto t = New<Failing>();
    t->Run();
    ASSERT_TRUE(pumpUntil([&] { return !t->IsRunning(); }));
    EXPECT_EQ(ReportedExceptionCount(), before + 1);
}

TEST(Thread, DestroyingAThreadEndsItsWaitingRun) {
    struct External : Thread {
        std::vector<std::string>* log = nullptr;
        void Event_Run() override {
            Probe p{log};
            log->push_back("start");
            Delay(0.2);
            log->push_back("after pause");
        }
    };
    std::vector<std::string> log;
    {
        auto t = New<External>();
        t->log = &log;
        t->Run();
        ASSERT_TRUE(pumpUntil([&] { return !log.empty(); }));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"start", "unwound"}));
    Delay(0.3);  // no wake-up reaches the destroyed run
    EXPECT_EQ(log.size(), 2u);
}

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

// Instrumented code reads this to choose between the real stack and the
// sanitizer's heap frames for its locals.
extern "C" int __asan_option_detect_stack_use_after_return;

namespace {

// Notes where its run's frame lies on the run's own stack.
class FrameThread : public Thread {
public:
    char* frame = nullptr;
    bool pause = false;
    void Event_Run() override {
        frame = static_cast<char*>(__builtin_frame_address(0));
        if (pause) Delay(10);
    }
};

bool pageMapped(std::uintptr_t page) {
    return msync(reinterpret_cast<void*>(page), 1, MS_ASYNC) == 0 || errno != ENOMEM;
}

}  // namespace

// A run's stack is left by a jump, not by returns, so the sanitizer's
// out-of-scope marks of its outermost frames stay behind. Once the stack is
// freed they fault the next user of those addresses: the leak check at exit
// reported them and then hung.
TEST(Thread, AFreedRunStackCarriesNoSanitizerMarks) {
    // Locals on the real stack, as without use-after-return detection.
    struct RealStackLocals {
        int saved = std::exchange(__asan_option_detect_stack_use_after_return, 0);
        ~RealStackLocals() { __asan_option_detect_stack_use_after_return = saved; }
    } realStack;
    const std::uintptr_t pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "ran to its end");
        auto t = New<FrameThread>();
        t->pause = killed;
        t->Run();
        ASSERT_TRUE(pumpUntil([&] { return t->frame != nullptr; }));
        if (killed) t->Kill();
        ASSERT_TRUE(pumpUntil([&] { return !t->IsRunning(); }));
        // From the run's frame up to the top of its stack, which is gone now.
        const auto from = reinterpret_cast<std::uintptr_t>(t->frame);
        std::uintptr_t to = (from / pageSize + 1) * pageSize;
        ASSERT_FALSE(pageMapped(to - pageSize)) << "the run's stack was not freed";
        while (to - from < (64u << 10) && !pageMapped(to)) to += pageSize;
        EXPECT_EQ(__asan_region_is_poisoned(t->frame, to - from), nullptr);
    }
}
#endif
