// Signed 32-bit arithmetic that wraps as the machine does, without the
// undefined behaviour of signed overflow in C++.
#pragma once

#include <cstdint>
#include <limits>

namespace capture {

inline std::int32_t Add32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

inline std::int32_t Sub32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

inline std::int32_t Mul32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// Division truncating toward zero; the one overflowing case, the smallest
// value divided by -1, wraps to itself. b must not be 0.
inline std::int32_t Div32(std::int32_t a, std::int32_t b) {
    if (b == -1) return Sub32(0, a);
    return a / b;
}

}  // namespace capture
