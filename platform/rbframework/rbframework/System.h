// Desktop services: the bell and opening addresses.
#pragma once

#include <string>

namespace rb {

// Sounds the desktop bell.
void Beep();
// Counts the beeps sounded so far (for tests).
int BeepCount();

// Hands an http, https or mailto address to the desktop, without any shell.
// Any other scheme is refused and reported on standard error; returns false then.
bool ShowURL(const std::string& url);

}  // namespace rb
