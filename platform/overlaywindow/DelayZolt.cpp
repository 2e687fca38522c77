/*
 * Pauses for the given seconds by passing them straight to rb::Delay.
 */
#include "overlaywindow/DelayZolt.h"

#include "rbframework/Thread.h"

void DelayZolt(double seconds) { rb::Delay(seconds); }
