#include "rbframework/Strings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace rb {

std::string Str(std::int64_t n) { return std::to_string(n); }

std::string Str(double d) {
    if (std::isnan(d)) return "NAN";
    if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
    if (d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<std::int64_t>(d));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.7g", d);
    return buf;
}

namespace {

// Whether a decimal number ("-0.0001e-5", "12e400") lies below 1 in size:
// the place of its first significant digit, moved by its exponent, is
// below the units place. Only called for numbers out of the double range,
// which are either tiny or huge.
bool magnitudeBelowOne(std::string_view num) {
    std::size_t e = num.find_first_of("eE");
    std::string_view mantissa = num.substr(0, e);
    // Place of the first non-zero digit: 0 for units, -1 for tenths, ...
    std::int64_t place = 0;
    bool found = false;
    std::size_t dot = mantissa.find('.');
    std::size_t intEnd = dot == std::string_view::npos ? mantissa.size() : dot;
    for (std::size_t i = 0; i < intEnd && !found; ++i)
        if (mantissa[i] >= '1' && mantissa[i] <= '9') {
            found = true;
            place = static_cast<std::int64_t>(intEnd - i - 1);
        }
    for (std::size_t i = intEnd + 1; !found && i < mantissa.size(); ++i)
        if (mantissa[i] >= '1' && mantissa[i] <= '9') {
            found = true;
            place = -static_cast<std::int64_t>(i - intEnd);
        }
    if (!found) return true;  // all zeros
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::size_t i = e + 1;
        bool negExp = i < num.size() && num[i] == '-';
        if (i < num.size() && (num[i] == '-' || num[i] == '+')) ++i;
        for (; i < num.size(); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (num[i] - '0'), 1'000'000'000);
        if (negExp) exponent = -exponent;
    }
    return place + exponent < 0;
}

}  // namespace

double Val(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) { ++i; ++digits; }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) { ++i; ++digits; }
    }
    if (digits == 0) return 0.0;
    // An exponent belongs to the number only when digits follow it.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            i = j;
        }
    }
    std::string_view num = s.substr(start, i - start);
    if (!num.empty() && num[0] == '+') num.remove_prefix(1);
    double out = 0.0;
    auto res = std::from_chars(num.data(), num.data() + num.size(), out);
    if (res.ec == std::errc::result_out_of_range) {
        // Too large: infinity with the sign; too small: zero.
        const bool neg = num[0] == '-';
        return magnitudeBelowOne(num) ? 0.0
                                      : (neg ? -std::numeric_limits<double>::infinity()
                                             : std::numeric_limits<double>::infinity());
    }
    return out;
}

std::int32_t Len(std::string_view s) {
    return static_cast<std::int32_t>(std::min<std::size_t>(s.size(), std::numeric_limits<std::int32_t>::max()));
}

static char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::int32_t InStr(std::int32_t start, std::string_view s, std::string_view find) {
    if (start < 1) start = 1;
    std::size_t from = static_cast<std::size_t>(start) - 1;
    if (from > s.size()) return 0;
    if (find.empty()) return start;
    if (find.size() > s.size()) return 0;
    for (std::size_t i = from; i + find.size() <= s.size(); ++i) {
        std::size_t k = 0;
        while (k < find.size() && lower(s[i + k]) == lower(find[k])) ++k;
        if (k == find.size()) return static_cast<std::int32_t>(i + 1);
    }
    return 0;
}

std::string Mid(std::string_view s, std::int32_t start, std::int32_t length) {
    if (length <= 0) return "";
    if (start < 1) start = 1;
    std::size_t from = static_cast<std::size_t>(start) - 1;
    if (from >= s.size()) return "";
    return std::string(s.substr(from, static_cast<std::size_t>(length)));
}

std::string Mid(std::string_view s, std::int32_t start) {
    return Mid(s, start, std::numeric_limits<std::int32_t>::max());
}

std::string NthField(std::string_view s, std::string_view sep, std::int32_t n) {
    if (n < 1) return "";
    if (sep.empty()) return n == 1 ? std::string(s) : "";
    std::size_t pos = 0;
    for (std::int32_t field = 1; ; ++field) {
        std::size_t next = s.find(sep, pos);
        if (field == n) return std::string(s.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos));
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
    return static_cast<Color>(((r & 255) << 16) | ((g & 255) << 8) | (b & 255));
}

double Ceil(double d) { return std::ceil(d); }
double ACos(double d) { return std::acos(d); }

std::int32_t ToInt32(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(d);
}

}  // namespace rb
