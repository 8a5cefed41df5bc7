#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Byte-level helpers of the URL parser: the percent-encode sets of the URL Standard and
// percent-decoding. Input is UTF-8, so encoding a code point is encoding each of its bytes.
namespace velko::url_detail {

enum class EncodeSet : uint8_t {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
    component,
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `byte` as it stands, or as "%" and two upper-case hex digits when the set holds it.
void append_encoded(std::string& out, unsigned char byte, EncodeSet set);
void append_encoded(std::string& out, std::string_view text, EncodeSet set);

// Turns every "%" followed by two hex digits into its byte; other bytes pass unchanged.
std::string percent_decode(std::string_view text);

inline bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(int c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
int hex_value(int c);

}  // namespace velko::url_detail
