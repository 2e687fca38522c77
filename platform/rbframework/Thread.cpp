#include "rbframework/Thread.h"

#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define VIZORB_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VIZORB_ASAN 1
#endif
#endif
#if defined(VIZORB_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "rbframework/Runtime.h"
#include "rbframework/ThreadKilled.h"

namespace rb {

namespace ctx = boost::context;

namespace {

// Where a stack lies in memory.
struct StackRange {
    const void* bottom = nullptr;
    std::size_t size = 0;
};

// AddressSanitizer keeps track of the stack that runs now; every jump between
// a run's stack and the stack that resumed it is announced to it, or it takes
// the frames of the other stack for overflows. Without it these do nothing.
//
// Before a jump to `to`: `fakeStack` keeps this side's stack state for its
// return (nullptr when this side never comes back).
void BeginStackSwitch(void** fakeStack, const StackRange& to) {
#if defined(VIZORB_ASAN)
    __sanitizer_start_switch_fiber(fakeStack, to.bottom, to.size);
#else
    (void)fakeStack;
    (void)to;
#endif
}

// After arriving on a stack: restores its state and, when `from` is given,
// records the stack that jumped here.
void EndStackSwitch(void* fakeStack, StackRange* from) {
#if defined(VIZORB_ASAN)
    __sanitizer_finish_switch_fiber(fakeStack, from ? &from->bottom : nullptr, from ? &from->size : nullptr);
#else
    (void)fakeStack;
    (void)from;
#endif
}

// AddressSanitizer marks a frame's locals as out of scope when the frame
// leaves them. A run's stack is left by a jump, not by returns, so marks stay
// behind in its shadow; they would outlive the stack and fault whoever gets
// its addresses next (the leak check at exit, whose report then deadlocks).
// A stack is cleared of them before it goes back to the system.
void ForgetStackMarks(const ctx::stack_context& sc) {
#if defined(VIZORB_ASAN)
    __asan_unpoison_memory_region(static_cast<char*>(sc.sp) - sc.size, sc.size);
#else
    (void)sc;
#endif
}

// The run's stack of 1 MiB, with a guard page, that also records where it lies.
struct RecordedStack {
    explicit RecordedStack(StackRange* range) : where(range) {}

    ctx::protected_fixedsize_stack stacks{1 << 20};
    StackRange* where;

    ctx::stack_context allocate() {
        ctx::stack_context sc = stacks.allocate();
        where->bottom = static_cast<const char*>(sc.sp) - sc.size;
        where->size = sc.size;
        return sc;
    }
    void deallocate(ctx::stack_context& sc) noexcept {
        ForgetStackMarks(sc);
        stacks.deallocate(sc);
    }
};

}  // namespace

struct Thread::Impl {
    Thread* owner = nullptr;
    ctx::fiber run;        // the suspended run, when it waits at a yield point
    ctx::fiber back;       // inside the run: the way back to whoever resumed it
    StackRange runStack;   // the run's own stack
    StackRange backStack;  // inside the run: the stack of whoever resumed it
    bool scheduled = false;
    bool running = false;  // started and not yet ended
    bool killing = false;
    unsigned generation = 0;  // invalidates pending starts and wake-ups
    std::weak_ptr<Impl> self;
};

namespace {

Thread::Impl* g_current = nullptr;  // the run executing now, if any

void resume(const std::shared_ptr<Thread::Impl>& d) {
    if (!d->run) return;
    Thread::Impl* prev = g_current;
    g_current = d.get();
    void* fakeStack = nullptr;
    BeginStackSwitch(&fakeStack, d->runStack);
    d->run = std::move(d->run).resume();
    EndStackSwitch(fakeStack, nullptr);
    g_current = prev;
}

// Inside a run: hands control back to whoever resumed it, and unwinds the
// run when it was killed meanwhile.
void suspendCurrent() {
    Thread::Impl* d = g_current;
    void* fakeStack = nullptr;
    BeginStackSwitch(&fakeStack, d->backStack);
    d->back = std::move(d->back).resume();
    EndStackSwitch(fakeStack, &d->backStack);
    if (d->killing) throw ThreadKilled{};
}

}  // namespace

Thread::Thread() : d_(std::make_shared<Impl>()) {
    d_->owner = this;
    d_->self = d_;
}

Thread::~Thread() {
    Kill();
    d_->owner = nullptr;
}

bool Thread::IsRunning() const { return d_->scheduled || d_->running; }

void Thread::Run() {
    if (d_->scheduled || d_->running) return;
    d_->scheduled = true;
    unsigned gen = ++d_->generation;
    std::weak_ptr<Impl> weak = d_;
    QTimer::singleShot(0, QCoreApplication::instance(), [weak, gen] {
        auto d = weak.lock();
        if (!d || !d->owner || d->generation != gen || !d->scheduled) return;
        d->scheduled = false;
        d->running = true;
        d->killing = false;
        Impl* raw = d.get();
        d->run = ctx::fiber(std::allocator_arg, RecordedStack(&raw->runStack),
                            [raw](ctx::fiber&& back) {
                                EndStackSwitch(nullptr, &raw->backStack);
                                raw->back = std::move(back);
                                try {
                                    Guard(raw->owner->HandlerName.c_str(), [raw] { raw->owner->Event_Run(); });
                                } catch (const ThreadKilled&) {
                                }
                                raw->running = false;
                                BeginStackSwitch(nullptr, raw->backStack);  // this stack ends here
                                return std::move(raw->back);
                            });
        resume(d);
    });
}

void Thread::Kill() {
    ++d_->generation;
    d_->scheduled = false;
    if (!d_->running) return;
    if (g_current == d_.get()) {
        // A run that kills itself ends here.
        d_->killing = true;
        throw ThreadKilled{};
    }
    d_->killing = true;
    auto keep = d_;
    resume(keep);  // unwinds from the yield point where the run waits
    keep->running = false;
    keep->killing = false;
}

bool InThreadRun() { return g_current != nullptr; }

void Delay(double seconds) {
    int ms = seconds > 0 ? static_cast<int>(seconds * 1000.0 + 0.5) : 0;
    if (g_current) {
        std::weak_ptr<Thread::Impl> weak = g_current->self;
        unsigned gen = g_current->generation;
        QTimer::singleShot(ms, QCoreApplication::instance(), [weak, gen] {
            auto d = weak.lock();
            if (d && d->running && d->generation == gen) resume(d);
        });
        suspendCurrent();
        return;
    }
    if (!QCoreApplication::instance()) return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void YieldToOtherThreads() {
    if (g_current) {
        Delay(0);
        return;
    }
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace rb
