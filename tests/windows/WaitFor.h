// Runs the event loop until a condition holds or the time is up.
#pragma once

#include <chrono>
#include <functional>

#include "rbframework/Thread.h"

inline bool WaitFor(const std::function<bool()>& done, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        rb::Delay(0.005);
    }
    return true;
}

// Lets the event loop run for a while (for things that must not happen).
inline void RunEventsFor(double seconds) { rb::Delay(seconds); }
