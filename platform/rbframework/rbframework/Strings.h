// String and number functions of the framework. Strings are UTF-8; positions
// are 1-based; equality and InStr ignore the case of ASCII letters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rb {

using Color = std::int32_t;  // 0x00RRGGBB

std::string Str(std::int64_t n);
std::string Str(double d);
inline std::string Str(int n) { return Str(static_cast<std::int64_t>(n)); }

// The longest leading decimal number after leading blanks; 0 when there is none.
double Val(std::string_view s);

std::int32_t Len(std::string_view s);

// Position (1-based) of find in s at or after start; start 0 or 1 searches
// from the beginning. 0 when not found. An empty find is found at start.
std::int32_t InStr(std::int32_t start, std::string_view s, std::string_view find);
inline std::int32_t InStr(std::string_view s, std::string_view find) { return InStr(1, s, find); }

// length characters from the 1-based position start; "" for a length of 0 or
// less or a start beyond the end. A start below 1 counts from 1.
std::string Mid(std::string_view s, std::int32_t start, std::int32_t length);
std::string Mid(std::string_view s, std::int32_t start);

// At most maxBytes bytes of s, cut before any UTF-8 character that the
// limit would split.
std::string LeftUTF8Bytes(std::string_view s, std::size_t maxBytes);

// The 1-based field n of s when split at sep; "" when there is no such field.
std::string NthField(std::string_view s, std::string_view sep, std::int32_t n);

// The framework's string comparison: equal ignoring the case of ASCII letters.
bool StrEquals(std::string_view a, std::string_view b);

Color RGB(int r, int g, int b);
double Ceil(double d);
double ACos(double d);

// Real to 32-bit integer: truncates toward zero, saturates, NaN gives 0.
std::int32_t ToInt32(double d);

// 32-bit arithmetic that wraps instead of overflowing.
inline std::int32_t Add32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t Sub32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace rb
