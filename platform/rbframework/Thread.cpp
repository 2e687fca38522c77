#include "rbframework/Thread.h"

#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "rbframework/Runtime.h"
#include "rbframework/ThreadKilled.h"

namespace rb {

namespace ctx = boost::context;

struct Thread::Impl {
    Thread* owner = nullptr;
    ctx::fiber run;        // the suspended run, when it waits at a yield point
    ctx::fiber back;       // inside the run: the way back to whoever resumed it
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
    d->run = std::move(d->run).resume();
    g_current = prev;
}

// Inside a run: hands control back to whoever resumed it, and unwinds the
// run when it was killed meanwhile.
void suspendCurrent() {
    Thread::Impl* d = g_current;
    d->back = std::move(d->back).resume();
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
        d->run = ctx::fiber(std::allocator_arg, ctx::protected_fixedsize_stack(1 << 20),
                            [raw](ctx::fiber&& back) {
                                raw->back = std::move(back);
                                try {
                                    Guard(raw->owner->HandlerName.c_str(), [raw] { raw->owner->Event_Run(); });
                                } catch (const ThreadKilled&) {
                                }
                                raw->running = false;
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
