/*
 * Wraps the two coordinates in a new CGPointZolt returned as an rb::Ref.
 */
#include "overlaywindow/CGPointZolt.h"

rb::Ref<CGPointZolt> CGMakePointZolt(float x, float y) { return rb::New<CGPointZolt>(x, y); }
