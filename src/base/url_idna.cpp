#include <idn2.h>

#include <memory>

#include "base/url_encode.h"
#include "base/url_host.h"

namespace velko::url_detail {
namespace {

struct Idn2Free {
    void operator()(void* p) const { idn2_free(p); }
};

bool is_forbidden_domain_byte(unsigned char c) {
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@': case '[':
    case '\\': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// The characters that transitional and non-transitional processing treat differently: sharp s,
// final sigma, the two joiners, and capital sharp s, which maps to sharp s.
bool has_deviation_character(std::string_view text) {
    for (std::string_view deviation : {"\xC3\x9F", "\xCF\x82", "\xE2\x80\x8C", "\xE2\x80\x8D", "\xE1\xBA\x9E"}) {
        if (text.find(deviation) != std::string_view::npos) return true;
    }
    return false;
}

int to_ascii(const std::string& input, int flags, std::string& out) {
    char* raw = nullptr;
    int rc = idn2_to_ascii_8z(input.c_str(), &raw, flags);
    std::unique_ptr<char, Idn2Free> output(raw);
    if (rc == IDN2_OK) out = output.get();
    return rc;
}

Result<std::string> idna_to_ascii(std::string_view domain) {
    std::string input(domain);
    std::string out;
    int rc = to_ascii(input, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL, out);
    // libidn2's non-transitional mode also applies the IDNA2008 table, which refuses symbols
    // that UTS 46 admits (a snowman, say). Its transitional mode checks UTS 46 status alone and,
    // for a name without deviation characters, maps exactly as non-transitional processing does.
    if (rc == IDN2_DISALLOWED && !has_deviation_character(domain)) {
        rc = to_ascii(input, IDN2_NFC_INPUT | IDN2_TRANSITIONAL, out);
    }
    if (rc != IDN2_OK) {
        return make_error(std::string("the domain is not a valid international name (") +
                          idn2_strerror(rc) + ")");
    }
    return out;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
    std::string ascii;
    // An ASCII name is only lower-cased, even one whose "xn--" labels would not decode: that is
    // what browsers do and what the web-platform tests hold them to.
    if (is_ascii(domain)) {
        ascii.reserve(domain.size());
        for (char c : domain) ascii.push_back(ascii_lower(c));
    } else {
        Result<std::string> mapped = idna_to_ascii(domain);
        if (!mapped) return mapped;
        ascii = std::move(*mapped);
    }
    if (ascii.empty()) return make_error("the domain is empty");
    for (char c : ascii) {
        if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
            return make_error("the domain holds a forbidden character");
        }
    }
    return ascii;
}

}  // namespace velko::url_detail
