// Desktop services: the bell and opening addresses.
#pragma once

#include <string>

namespace rb {

// Sounds the desktop bell.
void Beep();
// Counts the beeps sounded so far (for tests).
int BeepCount();

// Hands an http, https or mailto address to the desktop, without any shell,
// with the characters that need escaping percent-encoded. Any other scheme,
// an address that is not valid even then, and one the desktop does not take
// are refused: reported on standard error and in an alert; returns false then.
bool ShowURL(const std::string& url);

}  // namespace rb
