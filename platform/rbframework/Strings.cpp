/*
 * Converts between numbers and text, and searches and slices strings using 1-based positions,
 * where a search result of 0 means not found. Searches and equality ignore ASCII case by lowering
 * each byte as an unsigned char through one helper. The two-argument Mid calls the three-argument
 * form with the largest int32 length. Reading a number stops quietly at the first character that
 * cannot continue it, and results beyond the double range come from the C library in the C locale.
 * Other helpers clamp doubles to int32, pack colour channels and cut UTF-8 text at a character
 * boundary.
 */
#include "rbframework/Strings.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace rb {

std::string Str(std::int64_t n) { return std::to_string(n); }

std::string Str(double d) {
    if (std::isnan(d)) return "NAN";
    if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
    // Whole numbers below 1e15 in magnitude print without a point or exponent, so 3.0 gives "3"
    // and -42.0 gives "-42". The bound keeps the int64 cast exact.
    if (d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<std::int64_t>(d));
    char buf[64];
    // Other values keep seven significant digits: 0.1 gives "0.1", 1234567.89 gives "1234568" and
    // 1e20 gives "1e+20".
    std::snprintf(buf, sizeof buf, "%.7g", d);
    return buf;
}

double Val(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // start sits at the sign, so the slice passed to from_chars includes it.
    std::size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) { ++i; ++digits; }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) { ++i; ++digits; }
    }
    // Text with no digits, such as "", "-" or "abc", reads as zero.
    if (digits == 0) return 0.0;
    // An exponent belongs to the number only when digits follow it.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        // "2e5" reads 200000, while "2e" or "2e+x" stops before the e and reads 2.
        if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            i = j;
        }
    }
    std::string_view num = s.substr(start, i - start);
    // from_chars rejects a leading plus, so it is dropped; a minus stays.
    if (!num.empty() && num[0] == '+') num.remove_prefix(1);
    double out = 0.0;
    auto res = std::from_chars(num.data(), num.data() + num.size(), out);
    if (res.ec == std::errc::result_out_of_range) {
        // Beyond the double range: the C library's reading, in the C locale,
        // gives infinity with the sign for a huge number and zero (or the
        // nearest tiny value) for a tiny one.
        static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
        return strtod_l(std::string(num).c_str(), nullptr, c);
    }
    return out;
}

std::int32_t Len(std::string_view s) {
    // Lengths above the int32 maximum are reported as that maximum.
    return static_cast<std::int32_t>(std::min<std::size_t>(s.size(), std::numeric_limits<std::int32_t>::max()));
}

static char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::int32_t InStr(std::int32_t start, std::string_view s, std::string_view find) {
    if (start < 1) start = 1;
    std::size_t from = static_cast<std::size_t>(start) - 1;
    // A start one past the end is allowed so an empty find matches there: InStr(4, "abc", "")
    // returns 4.
    if (from > s.size()) return 0;
    if (find.empty()) return start;
    if (find.size() > s.size()) return 0;
    for (std::size_t i = from; i + find.size() <= s.size(); ++i) {
        std::size_t k = 0;
        while (k < find.size() && lower(s[i + k]) == lower(find[k])) ++k;
        // The result is 1-based: finding "B" in "abc" matches at index 1 and returns 2.
        if (k == find.size()) return static_cast<std::int32_t>(i + 1);
    }
    return 0;
}

std::string Mid(std::string_view s, std::int32_t start, std::int32_t length) {
    if (length <= 0) return "";
    if (start < 1) start = 1;
    std::size_t from = static_cast<std::size_t>(start) - 1;
    // substr clamps the length to what remains, so Mid("abc", 2, 10) gives "bc".
    if (from >= s.size()) return "";
    return std::string(s.substr(from, static_cast<std::size_t>(length)));
}

std::string Mid(std::string_view s, std::int32_t start) {
    return Mid(s, start, std::numeric_limits<std::int32_t>::max());
}

std::string NthField(std::string_view s, std::string_view sep, std::int32_t n) {
    if (n < 1) return "";
    // With no separator, the whole string is the only field.
    if (sep.empty()) return n == 1 ? std::string(s) : "";
    std::size_t pos = 0;
    for (std::int32_t field = 1; ; ++field) {
        std::size_t next = s.find(sep, pos);
        // The last field runs to the end, so NthField("a,b,c", ",", 3) gives "c". Two adjacent
        // separators give an empty field.
        if (field == n) return std::string(s.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos));
        // When there are fewer fields than n, the result is empty.
        if (next == std::string_view::npos) return "";
        pos = next + sep.size();
    }
}

bool StrEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

Color RGB(int r, int g, int b) {
    // Each channel keeps only its low 8 bits, so RGB(256, 1, 2) packs as 0x000102 and RGB(255, 0,
    // 0) as 0xFF0000.
    return static_cast<Color>(((r & 255) << 16) | ((g & 255) << 8) | (b & 255));
}

double Ceil(double d) { return std::ceil(d); }
double ACos(double d) { return std::acos(d); }

std::int32_t ToInt32(double d) {
    if (std::isnan(d)) return 0;
    // Values at or beyond the int32 limits saturate instead of overflowing the cast; others
    // truncate toward zero, so -2.7 gives -2.
    if (d >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(d);
}

std::string LeftUTF8Bytes(std::string_view s, std::size_t maxBytes) {
    if (s.size() <= maxBytes) return std::string(s);
    // The first byte left out continues a character: leave that character
    // out whole (a character is at most four bytes).
    const auto continues = [&](std::size_t i) { return (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
    std::size_t n = maxBytes;
    // Steps back over at most three continuation bytes to the lead byte. For "a€" (€ is three
    // bytes) with maxBytes 3, n goes from 3 to 1, so the result is "a".
    for (int back = 0; back < 3 && n > 0 && continues(n); ++back) --n;
    if (continues(n)) n = maxBytes;  // no UTF-8 there: a plain cut
    return std::string(s.substr(0, n));
}

}  // namespace rb
