#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velko::utf8 {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// One character read from UTF-8 text. An invalid sequence reads as U+FFFD with `valid` false and
// `length` covering its maximal ill-formed part (at least one byte), as the Unicode Standard
// recommends, so that decoding resumes at the first byte that may start a character.
struct DecodedChar {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

// Reads the character that starts at `pos`, which must be less than text.size().
DecodedChar decode_at(std::string_view text, std::size_t pos);

void append_code_point(std::string& out, char32_t code_point);

}  // namespace velko::utf8
