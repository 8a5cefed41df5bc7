#include "base/url_encode.h"

#include <array>

namespace velko::url_detail {
namespace {

constexpr uint8_t bit(EncodeSet set) { return static_cast<uint8_t>(1U << static_cast<unsigned>(set)); }

// Each set in the standard is an earlier set plus a few characters, so each byte carries one bit
// per set that holds it and a lookup answers any set at once.
constexpr std::array<uint8_t, 256> make_table() {
    std::array<uint8_t, 256> table{};
    auto add = [&table](std::string_view chars, uint8_t bits) {
        for (char c : chars) table[static_cast<unsigned char>(c)] |= bits;
    };
    const uint8_t all = 0x7F;
    for (unsigned b = 0; b < 0x20; ++b) table[b] = all;
    for (unsigned b = 0x7F; b < 0x100; ++b) table[b] = all;
    const uint8_t fragment = bit(EncodeSet::fragment);
    const uint8_t query_and_up = static_cast<uint8_t>(
        bit(EncodeSet::query) | bit(EncodeSet::special_query) | bit(EncodeSet::path) |
        bit(EncodeSet::userinfo) | bit(EncodeSet::component));
    const uint8_t path_and_up = static_cast<uint8_t>(bit(EncodeSet::path) | bit(EncodeSet::userinfo) |
                                                     bit(EncodeSet::component));
    const uint8_t userinfo_and_up =
        static_cast<uint8_t>(bit(EncodeSet::userinfo) | bit(EncodeSet::component));
    add(" \"<>", fragment | query_and_up);
    add("`", fragment | path_and_up);
    add("#", query_and_up);
    add("'", bit(EncodeSet::special_query));
    add("?^{}", path_and_up);
    add("/:;=@[\\]|", userinfo_and_up);
    add("$%&+,", bit(EncodeSet::component));
    return table;
}

constexpr std::array<uint8_t, 256> encode_table = make_table();
constexpr char hex_digits[] = "0123456789ABCDEF";

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) { return (encode_table[byte] & bit(set)) != 0; }

void append_encoded(std::string& out, unsigned char byte, EncodeSet set) {
    if (!in_encode_set(byte, set)) {
        out.push_back(static_cast<char>(byte));
        return;
    }
    out.push_back('%');
    out.push_back(hex_digits[byte >> 4]);
    out.push_back(hex_digits[byte & 0xF]);
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
    for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
}

int hex_value(int c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex_digit(text[i + 1]) &&
            is_ascii_hex_digit(text[i + 2])) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace velko::url_detail
