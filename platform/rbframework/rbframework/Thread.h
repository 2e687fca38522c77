// Cooperative threads. A run is a fiber on the event-loop thread: only one
// piece of code runs at any instant, and a run switches only at yield points
// (Delay, YieldToOtherThreads, and the end of the run).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "rbframework/Event.h"
#include "rbframework/Object.h"

namespace rb {

class Thread : public Object {
public:
    Thread();
    ~Thread() override;

    // Schedules a fresh run, which raises Event_Run when the event loop gets
    // to it; returns at once. A run already scheduled or in progress is left
    // as it is.
    void Run();
    // Ends the scheduled or waiting run by unwinding its stack from the yield
    // point where it waits (destructors run). Harmless when no run exists.
    void Kill();
    // True from Run until the run has ended or been killed.
    bool IsRunning() const;

    std::int32_t Priority = 5;
    std::int32_t StackSize = 0;

    // The run itself: raises the Run event bound to a handler (a thread
    // placed on a window binds it to the window's method).
    virtual void Event_Run() { RunEvent.Raise(); }
    Event<> RunEvent;
    // Name used when an exception that leaves a run is reported.
    std::string HandlerName = "Thread.Run";

    struct Impl;

private:
    std::shared_ptr<Impl> d_;
};

// Pauses for the given number of seconds. Inside a thread run it yields to
// the event loop for that long; on the main thread it processes pending
// events other than user input for that long, so that what was put on the
// screen shows before the pause ends.
void Delay(double seconds);

// Lets other runs and the event loop go on once (inside a run); on the main
// thread, processes pending events other than user input.
void YieldToOtherThreads();

// True while code of a thread run is executing.
bool InThreadRun();

}  // namespace rb
