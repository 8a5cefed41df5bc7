#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velko {

// A URL parsed by the WHATWG URL Standard's basic URL parser. The serialisation is the
// standard's href; each accessor gives the component as the standard's API does, without the
// leading ":" , "?" or "#" unless noted.
class Url {
public:
    const std::string& href() const { return m_href; }
    std::string scheme() const;              // "https" (no ':')
    std::string protocol() const;            // "https:"
    std::string username() const;
    std::string password() const;
    std::string host() const;                // host name plus ":port" when a port is set
    std::string hostname() const;            // serialised host; "" when there is none
    bool has_host() const;                   // the host is not null (it may be empty)
    std::optional<uint16_t> port() const;    // explicit non-default port, if any
    uint16_t port_or_default() const;        // the port, else the scheme's default (0 if none)
    std::string pathname() const;            // "/a/b", or an opaque path
    std::string search() const;              // "?q" or ""
    std::optional<std::string> query() const;    // without '?'; nullopt when null
    std::string hash() const;                // "#f" or ""
    std::optional<std::string> fragment() const; // without '#'; nullopt when null
    std::string origin() const;              // ASCII serialisation; "null" for opaque origins
    bool is_special() const;

    bool operator==(const Url& other) const { return m_href == other.m_href; }

    // The parser fills these offsets into m_href. Without an authority every offset up to
    // path_start is scheme_end + 1, and path_start lies past a "/." that keeps a path beginning
    // with "//" from reading as a host.
    struct Parts {
        uint32_t scheme_end = 0;      // index of ':' after the scheme
        uint32_t username_end = 0;    // end of the username; a ':' here starts the password
        uint32_t host_start = 0;      // first byte of the host, after any '@'
        uint32_t host_end = 0;
        uint32_t port_start = 0;      // first digit of the port; == host_end when no port
        uint32_t path_start = 0;
        uint32_t query_start = 0;     // index of '?' or npos-like (UINT32_MAX) when null
        uint32_t fragment_start = 0;  // index of '#' or UINT32_MAX when null
        bool has_authority = false;   // "//" follows the scheme
        bool host_null = true;
        std::optional<uint16_t> port;
    };

    Url(std::string href, Parts parts) : m_href(std::move(href)), m_parts(parts) {}
    const Parts& parts() const { return m_parts; }

private:
    std::string m_href;
    Parts m_parts;
};

// Parses `input` against an optional base, as `new URL(input, base)` does.
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);
Result<Url> parse_url(std::string_view input, std::string_view base);

// The default port of a special scheme ("https" -> 443), or nothing.
std::optional<uint16_t> default_port(std::string_view scheme);

// Percent-encodes, as "%" and two upper-case hex digits, every byte below 0x20, the byte 0x7F,
// every byte above 0x7F, and "+"; everything else stays. This is the form the update endpoint's
// "{{current_version}}" placeholder takes, so "1.0.0+5" becomes "1.0.0%2B5".
std::string percent_encode_component(std::string_view text);

}  // namespace velko
