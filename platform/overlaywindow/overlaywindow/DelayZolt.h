// The pause of the overlay: inside a thread run it lets the event loop go on
// for that long; on the main thread it handles pending events other than user
// input for that long, so that what was flushed shows before it returns.
#pragma once

void DelayZolt(double seconds);
