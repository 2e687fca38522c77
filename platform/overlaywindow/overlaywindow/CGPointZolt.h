// A point in drawing-context coordinates (origin at the bottom left, y upwards).
#pragma once

#include "rbframework/Object.h"

class CGPointZolt : public rb::Object {
public:
    CGPointZolt(float x, float y) : X(x), Y(y) {}

    float X;
    float Y;
};

rb::Ref<CGPointZolt> CGMakePointZolt(float x, float y);
