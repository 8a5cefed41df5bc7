#include "base/text.h"

#include <algorithm>
#include <cstdio>

#include "base/unicode_tables.h"
#include "base/url_encode.h"
#include "base/utf8.h"

namespace velko {

namespace {

bool is_quote_escaped(char32_t code_point) {
    const auto ranges = unicode::quote_escaped_ranges();
    // The first range that ends at or after the code point is the only one that can hold it.
    const auto it = std::lower_bound(
        ranges.begin(), ranges.end(), code_point,
        [](const unicode::CodePointRange& range, char32_t cp) { return range.last < cp; });
    return it != ranges.end() && it->first <= code_point;
}

void append_quoted_char(std::string& out, char32_t code_point) {
    switch (code_point) {
        case '\\': out += "\\\\"; return;
        case '"': out += "\\\""; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\0': out += "\\0"; return;
        default: break;
    }
    if (is_quote_escaped(code_point)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(code_point));
        out += hex;
        return;
    }
    utf8::append_code_point(out, code_point);
}

// Unicode's White_Space property, which is small and stable enough to be written out here.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The length of the white space character that ends the text, or 0 when it ends otherwise.
std::size_t trailing_white_space_length(std::string_view text) {
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && is_continuation_byte(text[start])) --start;
    const utf8::DecodedChar c = utf8::decode_at(text, start);
    if (!c.valid || start + c.length != text.size() || !is_white_space(c.code_point)) return 0;
    return c.length;
}

}  // namespace

std::string quote_text(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (std::size_t pos = 0; pos < utf8.size();) {
        const utf8::DecodedChar c = utf8::decode_at(utf8, pos);
        append_quoted_char(out, c.code_point);
        pos += c.length;
    }
    out += '"';
    return out;
}

std::string_view trim_text(std::string_view text) {
    while (!text.empty()) {
        const utf8::DecodedChar c = utf8::decode_at(text, 0);
        if (!c.valid || !is_white_space(c.code_point)) break;
        text.remove_prefix(c.length);
    }
    while (!text.empty()) {
        const std::size_t length = trailing_white_space_length(text);
        if (length == 0) break;
        text.remove_suffix(length);
    }
    return text;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (url_detail::ascii_lower(a[i]) != url_detail::ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace velko
