// Rows of 32-bit pixels converted from one layout to another, four pixels at
// a time: whole displays pass through these loops, and they keep up with
// memory only when vectorised.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace ds {

using Pixels4 = std::uint32_t __attribute__((vector_size(16)));

// Applies op to n pixels read from `from` (as native 32-bit values) and
// writes the results to `to`; either may be unaligned.
template <class Op>
inline void ConvertRow(const void* from, void* to, std::int32_t n, Op op) {
    const auto* src = static_cast<const std::uint8_t*>(from);
    auto* dst = static_cast<std::uint8_t*>(to);
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Pixels4 v;
        std::memcpy(&v, src + i * 4, sizeof v);
        v = op(v);
        std::memcpy(dst + i * 4, &v, sizeof v);
    }
    for (; i < n; ++i) {
        std::uint32_t v;
        std::memcpy(&v, src + i * 4, 4);
        v = op(v);
        std::memcpy(dst + i * 4, &v, 4);
    }
}

// The next two read the X server's usual pixel, bytes blue, green, red,
// unused, which is a plain 0x00RRGGBB value on little-endian machines only:
// they are used there alone.

// Bytes blue, green, red, unused become blue, green, red, 0xFF (opaque).
inline void OpaqueBgrxRow(const std::uint8_t* from, std::uint8_t* to, std::int32_t n) {
    ConvertRow(from, to, n, [](auto v) { return v | 0xFF000000u; });
}

// Bytes blue, green, red, unused become 0x00RRGGBB.
inline void BgrxToRgbRow(const std::uint8_t* from, std::uint32_t* to, std::int32_t n) {
    ConvertRow(from, to, n, [](auto v) { return v & 0x00FFFFFFu; });
}

// 0x00RRGGBB values become the offscreen bytes 0, red, green, blue.
inline void StoreRgbRow(const std::uint32_t* from, std::uint8_t* to, std::int32_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        ConvertRow(from, to, n, [](auto v) { return (v & 0xFFu) << 24 | (v & 0xFF00u) << 8 | (v >> 8 & 0xFF00u); });
    } else {
        ConvertRow(from, to, n, [](auto v) { return v & 0x00FFFFFFu; });
    }
}

}  // namespace ds
