#include "base/utf8.h"

#include <cstdint>

#include "base/text.h"

namespace velko::utf8 {

namespace {

// What a first byte tells: the sequence length (0 when the byte cannot start a character), the
// range the second byte must fall in (narrowed for the lead bytes that would otherwise allow
// overlong forms, surrogates or values past U+10FFFF) and the code point bits it carries.
struct LeadByte {
    std::size_t length;
    uint8_t second_low;
    uint8_t second_high;
    char32_t initial_bits;
};

LeadByte classify(uint8_t byte) {
    if (byte < 0x80) return {1, 0, 0, byte};
    if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF, byte & 0x1Fu};
    if (byte == 0xE0) return {3, 0xA0, 0xBF, 0};
    if (byte == 0xED) return {3, 0x80, 0x9F, 0xD};
    if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF, byte & 0x0Fu};
    if (byte == 0xF0) return {4, 0x90, 0xBF, 0};
    if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF, byte & 0x07u};
    if (byte == 0xF4) return {4, 0x80, 0x8F, 4};
    return {0, 0, 0, 0};
}

}  // namespace

DecodedChar decode_at(std::string_view text, std::size_t pos) {
    const LeadByte lead = classify(static_cast<uint8_t>(text[pos]));
    if (lead.length == 0) return {REPLACEMENT_CHARACTER, 1, false};
    char32_t code_point = lead.initial_bits;
    for (std::size_t i = 1; i < lead.length; ++i) {
        if (pos + i >= text.size()) return {REPLACEMENT_CHARACTER, i, false};
        const auto byte = static_cast<uint8_t>(text[pos + i]);
        const uint8_t low = i == 1 ? lead.second_low : 0x80;
        const uint8_t high = i == 1 ? lead.second_high : 0xBF;
        if (byte < low || byte > high) return {REPLACEMENT_CHARACTER, i, false};
        code_point = (code_point << 6) | (byte & 0x3Fu);
    }
    return {code_point, lead.length, true};
}

void append_code_point(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

}  // namespace velko::utf8

namespace velko {

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const utf8::DecodedChar c = utf8::decode_at(text, pos);
        if (!c.valid) return false;
        pos += c.length;
    }
    return true;
}

}  // namespace velko
