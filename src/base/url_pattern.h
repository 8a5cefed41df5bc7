#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url.h"

namespace velko {

// The URL components a pattern speaks about, in the URL Pattern standard's order.
enum class UrlPatternPart { protocol, username, password, hostname, port, pathname, search, hash };

// A URL pattern read from a text such as "https://mail.example.com/*" by the URL Pattern
// standard's constructor-string rules, limited to literal text and "*" (any run of characters,
// none included) in each component. Components the text leaves out are empty, so they match
// only an empty component, with three exceptions applied before compiling: a missing or empty
// search becomes "*", a missing or empty hash becomes "*", and a missing or empty path, or the
// path "/", becomes "*". A pattern without a port thus admits only the scheme's default port.
class UrlPattern {
public:
    // Each component as compiled: canonical literal text with "*" for every wildcard.
    const std::string& part(UrlPatternPart which) const { return m_parts[static_cast<size_t>(which)]; }

    // Whether every component of `url` (protocol without ':', search without '?', hash without
    // '#', a null query or fragment read as empty) matches its component of the pattern.
    bool matches(const Url& url) const;

private:
    friend Result<UrlPattern> compile_url_pattern(std::string_view text);
    std::array<std::string, 8> m_parts;
};

// Reads a pattern text. Refuses named groups (":name"), regular-expression groups, braces,
// modifiers ("?" or "+" after a part), escapes, and texts without a scheme, none of which the
// program needs.
Result<UrlPattern> compile_url_pattern(std::string_view text);

}  // namespace velko
