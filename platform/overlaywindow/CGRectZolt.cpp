/*
 * Builds a new CGRectZolt from left, top, width and height, returned as rb::Ref.
 */
#include "overlaywindow/CGRectZolt.h"

rb::Ref<CGRectZolt> CGMakeRectZolt(float left, float top, float width, float height) {
    return rb::New<CGRectZolt>(left, top, width, height);
}
