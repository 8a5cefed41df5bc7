#include "base/url_pattern.h"

#include <optional>

#include "base/url_encode.h"
#include "base/url_host.h"
#include "base/url_record.h"

namespace velko {
namespace {

using url_detail::EncodeSet;
using Part = UrlPatternPart;

constexpr size_t at(Part p) { return static_cast<size_t>(p); }

// The components that the text names, nullopt for those it leaves out.
using Split = std::array<std::optional<std::string_view>, 8>;

bool is_identifier_start(char c) {
    return url_detail::is_ascii_alpha(c) || c == '$' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Refuses, up front, all pattern syntax beyond literal text and "*", so that the splitter can take
// every other character as literal. A ":" followed by a name start is a named group in the
// standard's tokenizer; a "?" other than the one that opens the search, and any "+", is a
// modifier.
Status check_syntax(std::string_view text) {
    size_t hash = text.find('#');
    size_t search = text.find('?');
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':' && i + 1 < text.size() && is_identifier_start(text[i + 1])) {
            return make_error("named groups are not supported");
        }
        if (c == '(' || c == ')') return make_error("regular-expression groups are not supported");
        if (c == '{' || c == '}') return make_error("groups are not supported");
        if (c == '\\') return make_error("escapes are not supported");
        bool stray_question = c == '?' && (i != search || search > hash || (i > 0 && text[i - 1] == '*'));
        if (c == '+' || stray_question) return make_error("modifiers are not supported");
    }
    return Ok{};
}

void split_authority(std::string_view authority, Split& split) {
    size_t at_sign = authority.find('@');
    if (at_sign != std::string_view::npos) {
        std::string_view credentials = authority.substr(0, at_sign);
        size_t colon = credentials.find(':');
        split[at(Part::username)] = credentials.substr(0, colon);
        if (colon != std::string_view::npos) split[at(Part::password)] = credentials.substr(colon + 1);
        authority.remove_prefix(at_sign + 1);
    }
    // The port's ":" is the first one outside the brackets of an IPv6 address.
    size_t colon = std::string_view::npos;
    int depth = 0;
    for (size_t i = 0; i < authority.size() && colon == std::string_view::npos; ++i) {
        if (authority[i] == '[') ++depth;
        if (authority[i] == ']') --depth;
        if (authority[i] == ':' && depth == 0) colon = i;
    }
    split[at(Part::hostname)] = authority.substr(0, colon);
    if (colon != std::string_view::npos) split[at(Part::port)] = authority.substr(colon + 1);
}

Result<Split> split_pattern(std::string_view text) {
    Split split;
    size_t colon = text.find_first_of(":/?#");
    if (colon == 0 || colon == std::string_view::npos || text[colon] != ':') {
        return make_error("the pattern has no scheme");
    }
    std::string_view protocol = text.substr(0, colon);
    split[at(Part::protocol)] = protocol;
    std::string_view rest = text.substr(colon + 1);
    bool authority = url_detail::is_special_scheme(protocol);
    if (rest.substr(0, 2) == "//") {
        authority = true;
        rest.remove_prefix(2);
    }
    if (authority) {
        size_t end = rest.find_first_of("/?#");
        split_authority(rest.substr(0, end), split);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        split[at(Part::hash)] = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    size_t search = rest.find('?');
    if (search != std::string_view::npos) {
        split[at(Part::search)] = rest.substr(search + 1);
        rest = rest.substr(0, search);
    }
    if (!rest.empty()) split[at(Part::pathname)] = rest;
    return split;
}

struct Context {
    bool special = false;      // the protocol is a literal special scheme
    bool opaque_path = false;  // no authority and not special: the path is opaque
};

// Canonicalises one run of literal text the way the URL parser would write that component.
Result<std::string> canonical_literal(Part which, std::string_view literal, Context context) {
    std::string out;
    switch (which) {
    case Part::protocol:
        for (char c : literal) {
            if (!url_detail::is_ascii_alpha(c) && !url_detail::is_ascii_digit(c) && c != '+' && c != '-' &&
                c != '.') {
                return make_error("the scheme holds a character that no scheme may");
            }
            out.push_back(url_detail::ascii_lower(c));
        }
        return out;
    case Part::username:
    case Part::password: url_detail::append_encoded(out, literal, EncodeSet::userinfo); return out;
    case Part::hostname:
        if (context.special) return url_detail::domain_to_ascii(literal);
        return url_detail::parse_host(literal, true);
    case Part::port:
        for (char c : literal) {
            if (!url_detail::is_ascii_digit(c)) return make_error("the port is not a number");
        }
        return std::string(literal);
    case Part::pathname:
        url_detail::append_encoded(out, literal, context.opaque_path ? EncodeSet::c0_control : EncodeSet::path);
        return out;
    case Part::search:
        url_detail::append_encoded(out, literal, context.special ? EncodeSet::special_query : EncodeSet::query);
        return out;
    case Part::hash: url_detail::append_encoded(out, literal, EncodeSet::fragment); return out;
    }
    return out;
}

Result<std::string> canonical_component(Part which, std::string_view value, Context context) {
    if (which == Part::hostname && value.find('*') == std::string_view::npos && !value.empty()) {
        // A whole host is read as the URL parser reads one, so "127.1" or "[0::1]" match the
        // URLs that spell the same address.
        return url_detail::parse_host(value, !context.special);
    }
    std::string out;
    size_t start = 0;
    for (;;) {
        size_t star = value.find('*', start);
        std::string_view literal = value.substr(start, star == std::string_view::npos ? star : star - start);
        if (!literal.empty()) {
            Result<std::string> canonical = canonical_literal(which, literal, context);
            if (!canonical) return canonical;
            out += *canonical;
        }
        if (star == std::string_view::npos) return out;
        out.push_back('*');
        start = star + 1;
    }
}

// The three defaults that make a pattern without a search, hash or path admit any of them.
std::string_view with_default(Part which, std::optional<std::string_view> value) {
    bool wildcard_when_empty = which == Part::search || which == Part::hash || which == Part::pathname;
    if (wildcard_when_empty && (!value || value->empty() || (which == Part::pathname && *value == "/"))) {
        return "*";
    }
    return value.value_or(std::string_view());
}

// "*" matches any run of characters, none included; every other character matches itself.
bool glob_match(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// A literal port is read as a number, as the URL parser reads one, and the scheme's default port
// becomes "", the form a URL with that port takes.
Status canonical_port(std::string& port, const std::string& protocol) {
    if (port.empty() || port.find('*') != std::string::npos) return Ok{};
    uint32_t value = 0;
    for (char d : port) {
        value = value * 10 + static_cast<uint32_t>(d - '0');
        if (value > 65535) return make_error("the port is above 65535");
    }
    port = default_port(protocol) == value ? std::string() : std::to_string(value);
    return Ok{};
}

}  // namespace

Result<UrlPattern> compile_url_pattern(std::string_view text) {
    auto refuse = [text](const std::string& why) {
        return make_error("URL pattern \"" + std::string(text) + "\" is not supported: " + why);
    };
    if (Status syntax = check_syntax(text); !syntax) return refuse(syntax.error().message);
    Result<Split> split = split_pattern(text);
    if (!split) return refuse(split.error().message);
    UrlPattern pattern;
    Context context;
    for (size_t i = 0; i < pattern.m_parts.size(); ++i) {
        auto which = static_cast<Part>(i);
        Result<std::string> canonical = canonical_component(which, with_default(which, (*split)[i]), context);
        if (!canonical) return refuse(canonical.error().message);
        pattern.m_parts[i] = std::move(*canonical);
        if (which == Part::protocol) {
            context.special = url_detail::is_special_scheme(pattern.m_parts[i]);
            context.opaque_path = !context.special && !(*split)[at(Part::hostname)];
        }
    }
    if (Status port = canonical_port(pattern.m_parts[at(Part::port)], pattern.m_parts[at(Part::protocol)]); !port) {
        return refuse(port.error().message);
    }
    return pattern;
}

bool UrlPattern::matches(const Url& url) const {
    const std::string values[] = {
        url.scheme(),   url.username(),           url.password(),
        url.hostname(), url.port() ? std::to_string(*url.port()) : std::string(),
        url.pathname(), url.query().value_or(""), url.fragment().value_or(""),
    };
    for (size_t i = 0; i < m_parts.size(); ++i) {
        if (!glob_match(m_parts[i], values[i])) return false;
    }
    return true;
}

}  // namespace velko
