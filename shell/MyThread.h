// The thread class of the lens builder.
#pragma once

#include "rbframework/Thread.h"

class MyThread : public rb::Thread {};
