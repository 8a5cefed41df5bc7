#include "base/url.h"

#include <array>
#include <limits>

#include "base/url_record.h"

namespace velko {
namespace {

constexpr uint32_t absent = std::numeric_limits<uint32_t>::max();

struct SchemePort {
    std::string_view scheme;
    std::optional<uint16_t> port;
};

// The special schemes of the URL Standard and their default ports; "file" has none.
constexpr std::array<SchemePort, 6> special_schemes{{
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
}};

uint32_t offset(size_t n) { return static_cast<uint32_t>(n); }

}  // namespace

namespace url_detail {

bool is_special_scheme(std::string_view scheme) {
    for (const SchemePort& s : special_schemes) {
        if (s.scheme == scheme) return true;
    }
    return false;
}

Url serialise(const UrlRecord& r) {
    Url::Parts p;
    std::string out;
    out.reserve(r.scheme.size() + r.username.size() + r.password.size() + r.path.size() + 16 +
                (r.host ? r.host->size() : 0) + (r.query ? r.query->size() : 0) +
                (r.fragment ? r.fragment->size() : 0));
    out += r.scheme;
    p.scheme_end = offset(out.size());
    out.push_back(':');
    if (r.host) {
        out += "//";
        p.has_authority = true;
        p.host_null = false;
        out += r.username;
        p.username_end = offset(out.size());
        if (!r.password.empty()) out.append(":").append(r.password);
        if (!r.username.empty() || !r.password.empty()) out.push_back('@');
        p.host_start = offset(out.size());
        out += *r.host;
        p.host_end = offset(out.size());
        p.port_start = p.host_end;
        if (r.port) {
            out.push_back(':');
            p.port_start = offset(out.size());
            out += std::to_string(*r.port);
            p.port = r.port;
        }
    } else {
        p.username_end = p.host_start = p.host_end = p.port_start = offset(out.size());
        // Without the "/." a path that begins with an empty segment would read back as a host.
        if (!r.opaque_path && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/') out += "/.";
    }
    p.path_start = offset(out.size());
    out += r.path;
    p.query_start = p.fragment_start = absent;
    if (r.query) {
        p.query_start = offset(out.size());
        out.append("?").append(*r.query);
    }
    if (r.fragment) {
        p.fragment_start = offset(out.size());
        out.append("#").append(*r.fragment);
    }
    return Url(std::move(out), p);
}

UrlRecord record_of(const Url& url) {
    UrlRecord r;
    r.scheme = url.scheme();
    r.username = url.username();
    r.password = url.password();
    if (url.has_host()) r.host = url.hostname();
    r.port = url.port();
    r.path = url.pathname();
    r.opaque_path = !url.has_host() && (r.path.empty() || r.path[0] != '/');
    r.query = url.query();
    r.fragment = url.fragment();
    return r;
}

}  // namespace url_detail

std::string Url::scheme() const { return m_href.substr(0, m_parts.scheme_end); }

std::string Url::protocol() const { return m_href.substr(0, m_parts.scheme_end + 1); }

std::string Url::username() const {
    if (!m_parts.has_authority) return {};
    uint32_t start = m_parts.scheme_end + 3;
    return m_href.substr(start, m_parts.username_end - start);
}

std::string Url::password() const {
    uint32_t end = m_parts.username_end;
    if (!m_parts.has_authority || end >= m_parts.host_start || m_href[end] != ':') return {};
    return m_href.substr(end + 1, m_parts.host_start - 1 - (end + 1));
}

std::string Url::host() const {
    if (m_parts.host_null) return {};
    return m_href.substr(m_parts.host_start, m_parts.path_start - m_parts.host_start);
}

std::string Url::hostname() const {
    return m_href.substr(m_parts.host_start, m_parts.host_end - m_parts.host_start);
}

bool Url::has_host() const { return !m_parts.host_null; }

std::optional<uint16_t> Url::port() const { return m_parts.port; }

uint16_t Url::port_or_default() const {
    if (m_parts.port) return *m_parts.port;
    return default_port(std::string_view(m_href).substr(0, m_parts.scheme_end)).value_or(0);
}

std::string Url::pathname() const {
    uint32_t end = m_parts.query_start != absent      ? m_parts.query_start
                   : m_parts.fragment_start != absent ? m_parts.fragment_start
                                                      : offset(m_href.size());
    return m_href.substr(m_parts.path_start, end - m_parts.path_start);
}

std::string Url::search() const {
    std::optional<std::string> q = query();
    return q && !q->empty() ? "?" + *q : std::string();
}

std::optional<std::string> Url::query() const {
    if (m_parts.query_start == absent) return std::nullopt;
    uint32_t end = m_parts.fragment_start != absent ? m_parts.fragment_start : offset(m_href.size());
    return m_href.substr(m_parts.query_start + 1, end - m_parts.query_start - 1);
}

std::string Url::hash() const {
    std::optional<std::string> f = fragment();
    return f && !f->empty() ? "#" + *f : std::string();
}

std::optional<std::string> Url::fragment() const {
    if (m_parts.fragment_start == absent) return std::nullopt;
    return m_href.substr(m_parts.fragment_start + 1);
}

std::string Url::origin() const {
    std::string s = scheme();
    if (s == "blob") {
        // A blob URL carries the origin of the http(s) URL it was made from; any other inner
        // URL gives an opaque origin.
        Result<Url> inner = parse_url(pathname());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
        return "null";
    }
    if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
        return s + "://" + host();
    }
    return "null";
}

bool Url::is_special() const {
    return url_detail::is_special_scheme(std::string_view(m_href).substr(0, m_parts.scheme_end));
}

std::optional<uint16_t> default_port(std::string_view scheme) {
    for (const SchemePort& s : special_schemes) {
        if (s.scheme == scheme) return s.port;
    }
    return std::nullopt;
}

Result<Url> parse_url(std::string_view input, std::string_view base) {
    Result<Url> base_url = parse_url(base);
    if (!base_url) return base_url;
    return parse_url(input, &*base_url);
}

std::string percent_encode_component(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F || b == '+') {
            out.push_back('%');
            out.push_back(digits[b >> 4]);
            out.push_back(digits[b & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace velko
