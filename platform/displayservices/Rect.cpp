/*
 * Builds, tests and intersects rectangles whose edges pass through Cut16; a rectangle with right ≤
 * left or bottom ≤ top is empty.
 */
#include "displayservices/Rect.h"

#include <algorithm>

namespace ds {

void SetRect(Rect& r, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    r.left = Cut16(left);
    r.top = Cut16(top);
    r.right = Cut16(right);
    r.bottom = Cut16(bottom);
}

bool EmptyRect(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

bool SectRect(const Rect& a, const Rect& b, Rect& out) {
    // The members are in top, left, bottom, right order.
    Rect s{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
           std::min(a.right, b.right)};
    // Any empty input, or a disjoint pair, yields false with out zeroed.
    if (EmptyRect(a) || EmptyRect(b) || EmptyRect(s)) {
        out = Rect{0, 0, 0, 0};
        return false;
    }
    out = s;
    return true;
}

}  // namespace ds
