#include "base/url_host.h"

#include <array>
#include <cstdint>
#include <optional>

#include "base/url_encode.h"

namespace velko::url_detail {
namespace {

bool is_forbidden_host_byte(unsigned char c) {
    switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

// One dotted part of an IPv4 address: decimal, octal with a leading "0", or hexadecimal with
// "0x". Values beyond 32 bits are held at a ceiling so that long inputs cannot wrap around.
std::optional<uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    constexpr uint64_t ceiling = uint64_t{1} << 40;
    uint64_t value = 0;
    for (char c : part) {
        int digit = hex_value(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
        value = value * radix + static_cast<unsigned>(digit);
        if (value > ceiling) value = ceiling;
    }
    return value;
}

// The standard's "ends in a number" test, which decides whether a domain is read as IPv4.
bool ends_in_a_number(std::string_view domain) {
    if (!domain.empty() && domain.back() == '.') {
        domain.remove_suffix(1);
        if (domain.empty()) return false;
    }
    size_t dot = domain.rfind('.');
    std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    if (last.empty()) return false;
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    return all_digits || parse_ipv4_number(last).has_value();
}

std::string serialise_ipv4(uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift > 0) out.push_back('.');
    }
    return out;
}

Result<std::string> parse_ipv4(std::string_view input) {
    if (!input.empty() && input.back() == '.') input.remove_suffix(1);
    std::array<uint64_t, 4> numbers{};
    size_t count = 0;
    size_t start = 0;
    for (;;) {
        size_t dot = input.find('.', start);
        std::string_view part = input.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (count == 4) return make_error("an IPv4 address has more than four parts");
        std::optional<uint64_t> number = parse_ipv4_number(part);
        if (!number) return make_error("an IPv4 address part is not a number");
        numbers[count++] = *number;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    for (size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return make_error("an IPv4 address part is above 255");
    }
    if (numbers[count - 1] >= (uint64_t{1} << (8 * (5 - count)))) {
        return make_error("an IPv4 address is out of range");
    }
    uint64_t address = numbers[count - 1];
    for (size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
    return serialise_ipv4(static_cast<uint32_t>(address));
}

using Ipv6 = std::array<uint16_t, 8>;

// Reads the dotted IPv4 tail of an IPv6 address into two fields; `p` points at its first digit.
bool parse_ipv6_ipv4_tail(std::string_view in, size_t p, Ipv6& address, size_t& field) {
    if (field > 6) return false;
    int numbers_seen = 0;
    while (p < in.size()) {
        if (numbers_seen > 0) {
            if (in[p] != '.' || numbers_seen >= 4) return false;
            ++p;
        }
        if (p >= in.size() || !is_ascii_digit(in[p])) return false;
        int value = -1;
        while (p < in.size() && is_ascii_digit(in[p])) {
            int digit = in[p] - '0';
            if (value == 0) return false;
            value = value < 0 ? digit : value * 10 + digit;
            if (value > 255) return false;
            ++p;
        }
        address[field] = static_cast<uint16_t>(address[field] * 0x100 + value);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++field;
    }
    return numbers_seen == 4;
}

std::optional<Ipv6> parse_ipv6(std::string_view in) {
    Ipv6 address{};
    size_t field = 0;
    std::optional<size_t> compress;
    size_t p = 0;
    if (p < in.size() && in[p] == ':') {
        if (in.size() < 2 || in[1] != ':') return std::nullopt;
        p = 2;
        compress = ++field;
    }
    while (p < in.size()) {
        if (field == 8) return std::nullopt;
        if (in[p] == ':') {
            if (compress) return std::nullopt;
            ++p;
            compress = ++field;
            continue;
        }
        unsigned value = 0;
        size_t length = 0;
        while (length < 4 && p < in.size() && is_ascii_hex_digit(in[p])) {
            value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
            ++p;
            ++length;
        }
        if (p < in.size() && in[p] == '.') {
            if (length == 0 || !parse_ipv6_ipv4_tail(in, p - length, address, field)) return std::nullopt;
            break;
        }
        if (p < in.size() && in[p] == ':') {
            if (++p == in.size()) return std::nullopt;
        } else if (p < in.size()) {
            return std::nullopt;
        }
        address[field++] = static_cast<uint16_t>(value);
    }
    if (compress) {
        size_t swaps = field - *compress;
        for (size_t i = 7; i != 0 && swaps > 0; --i, --swaps) std::swap(address[i], address[*compress + swaps - 1]);
    } else if (field != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialise_ipv6(const Ipv6& address) {
    // The first longest run of two or more zero fields is written as "::".
    size_t best_start = 8, best_length = 1;
    for (size_t i = 0; i < 8;) {
        size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    for (size_t i = 0; i < 8; ++i) {
        if (i == best_start) {
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned nibble = (address[i] >> shift) & 0xF;
            if (nibble != 0 || started || shift == 0) out.push_back(digits[nibble]);
            started = started || nibble != 0;
        }
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

Result<std::string> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        if (is_forbidden_host_byte(static_cast<unsigned char>(c))) {
            return make_error("the host holds a forbidden character");
        }
    }
    std::string out;
    append_encoded(out, input, EncodeSet::c0_control);
    return out;
}

}  // namespace

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return make_error("an IPv6 address lacks its ']'");
        std::optional<Ipv6> address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return make_error("the IPv6 address is not valid");
        return serialise_ipv6(*address);
    }
    if (is_opaque) return parse_opaque_host(input);
    // Most hosts hold no "%", and then decoding would only copy them.
    Result<std::string> ascii = input.find('%') == std::string_view::npos
                                    ? domain_to_ascii(input)
                                    : domain_to_ascii(percent_decode(input));
    if (!ascii) return ascii;
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

}  // namespace velko::url_detail
