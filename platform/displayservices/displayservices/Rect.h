// Rectangles of the display services: four signed 16-bit edges in screen or
// offscreen coordinates (x to the right, y downwards). A rectangle whose
// right is not greater than its left, or whose bottom is not greater than its
// top, is empty.
#pragma once

#include <cstdint>

namespace ds {

struct Rect {
    std::int16_t top;
    std::int16_t left;
    std::int16_t bottom;
    std::int16_t right;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// The low 16 bits of v as a signed value (two's complement).
inline std::int16_t Cut16(std::int32_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) & 0xFFFFu));
}

// Fills r from left, top, right, bottom, each cut to 16 bits.
void SetRect(Rect& r, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

bool EmptyRect(const Rect& r);

// Stores the intersection of a and b in out and answers true when it is not
// empty; otherwise out becomes all zero and the answer is false.
bool SectRect(const Rect& a, const Rect& b, Rect& out);

inline std::int32_t RectWidth(const Rect& r) { return std::int32_t{r.right} - r.left; }
inline std::int32_t RectHeight(const Rect& r) { return std::int32_t{r.bottom} - r.top; }

}  // namespace ds
