// format_float and parse_float of text.h.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "base/text.h"

namespace velko {

namespace {

// Places the decimal point into the significant digits of d.ddd x 10^exponent, padding with
// zeros on whichever side needs them, after a minus sign when `negative`. The text is built by
// appending only: GCC 12 at -O3 warns falsely (-Wrestrict) about the insertion at the front
// that `"literal" + std::string&&` makes.
std::string positional(std::string_view digits, int exponent, bool negative) {
    const long point = static_cast<long>(exponent) + 1;
    const long count = static_cast<long>(digits.size());
    std::string out;
    if (negative) out += '-';
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
    } else {
        const auto split = static_cast<std::size_t>(point);
        out += digits.substr(0, split);
        out += '.';
        out += digits.substr(split);
    }
    return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t count_digits(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    while (end < text.size() && is_digit(text[end])) ++end;
    return end - pos;
}

// Digits with an optional fraction (at least one digit in all) and an optional exponent.
bool is_unsigned_decimal(std::string_view text) {
    std::size_t pos = count_digits(text, 0);
    std::size_t mantissa_digits = pos;
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t fraction = count_digits(text, pos + 1);
        mantissa_digits += fraction;
        pos += 1 + fraction;
    }
    if (mantissa_digits == 0) return false;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
        const std::size_t exponent_digits = count_digits(text, pos);
        if (exponent_digits == 0) return false;
        pos += exponent_digits;
    }
    return pos == text.size();
}

// Whether a decimal text that is out of the float's range is too large (rather than too small):
// it is when its first non-zero digit stands at or left of the units place after applying the
// exponent, since every value of 1 or more is far inside the range from below.
bool is_too_large(std::string_view text) {
    const std::size_t e = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, e);
    int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        const bool negative = digits.front() == '-';
        if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
        for (char c : digits)
            exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    // The place of the first non-zero digit: 1 for units, 2 for tens, 0 for tenths, and so on.
    const int64_t place = first < point ? static_cast<int64_t>(point - first)
                                        : -static_cast<int64_t>(first - point - 1);
    return place + exponent > 0;
}

}  // namespace

std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The shortest round-trip digits come from to_chars; only their notation is changed here.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    std::string_view exponent_text = text.substr(e + 1);
    const bool negative_exponent = exponent_text.front() == '-';
    exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    return positional(digits, negative_exponent ? -exponent : exponent, negative);
}

Result<double> parse_float(std::string_view text) {
    std::string_view rest = text;
    const bool negative = !rest.empty() && rest.front() == '-';
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
    const double sign = negative ? -1.0 : 1.0;
    if (equals_ignoring_ascii_case(rest, "inf") || equals_ignoring_ascii_case(rest, "infinity")) {
        return sign * std::numeric_limits<double>::infinity();
    }
    if (equals_ignoring_ascii_case(rest, "nan")) {
        return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
    }
    if (!is_unsigned_decimal(rest)) return make_error("not a decimal number: " + quote_text(text));
    double value = 0;
    const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        value = is_too_large(rest) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc() || result.ptr != rest.data() + rest.size()) {
        return make_error("not a decimal number: " + quote_text(text));
    }
    return sign * value;
}

}  // namespace velko
