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
