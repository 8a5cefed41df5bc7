#include "base/url_input.h"

#include "base/url_encode.h"

namespace velko::url_detail {
namespace {

bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

bool in_range(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

// Reads the UTF-8 sequence at `s[i]`. Gives its length and whether it is well-formed; an
// ill-formed one's length is its maximal subpart (at least one byte), which the WHATWG decoder
// replaces by a single U+FFFD.
struct Sequence {
    size_t length;
    bool valid;
};

Sequence read_sequence(std::string_view s, size_t i) {
    auto b = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = b(i);
    if (lead < 0x80) return {1, true};
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (in_range(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (in_range(lead, 0xE0, 0xEF)) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (in_range(lead, 0xF0, 0xF4)) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false};
    }
    for (size_t k = 1; k < length; ++k) {
        if (i + k >= s.size() || !in_range(b(i + k), low, high)) return {k, false};
        low = 0x80;
        high = 0xBF;
    }
    return {length, true};
}

// Copies `s` without tabs and newlines and with each ill-formed sequence replaced.
std::string clean_copy(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (size_t i = 0; i < s.size();) {
        if (is_tab_or_newline(s[i])) {
            ++i;
            continue;
        }
        Sequence seq = read_sequence(s, i);
        if (seq.valid) {
            out.append(s.substr(i, seq.length));
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += seq.length;
    }
    return out;
}

}  // namespace

std::string_view prepare_input(std::string_view input, std::string& storage) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    bool clean = true;
    for (size_t i = 0; i < input.size() && clean;) {
        Sequence seq = read_sequence(input, i);
        clean = seq.valid && !is_tab_or_newline(input[i]);
        i += seq.length;
    }
    if (clean) return input;
    storage = clean_copy(input);
    return storage;
}

bool is_single_dot_segment(std::string_view s) {
    return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && ascii_lower(s[2]) == 'e');
}

bool is_double_dot_segment(std::string_view s) {
    if (s == "..") return true;
    auto encoded_dot = [](std::string_view t) {
        return t.size() == 3 && t[0] == '%' && t[1] == '2' && ascii_lower(t[2]) == 'e';
    };
    if (s.size() == 4) {
        return (s[0] == '.' && encoded_dot(s.substr(1))) || (s[3] == '.' && encoded_dot(s.substr(0, 3)));
    }
    return s.size() == 6 && encoded_dot(s.substr(0, 3)) && encoded_dot(s.substr(3));
}

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

}  // namespace velko::url_detail
