// A rectangle in drawing-context coordinates (origin at the bottom left, y
// upwards, single-precision pixels).
#pragma once

#include "rbframework/Object.h"

class CGRectZolt : public rb::Object {
public:
    CGRectZolt(float x, float y, float width, float height) : X(x), Y(y), Width(width), Height(height) {}

    float X;  // lower left corner
    float Y;
    float Width;
    float Height;
};

// A rectangle whose lower left corner is (left, top).
rb::Ref<CGRectZolt> CGMakeRectZolt(float left, float top, float width, float height);
