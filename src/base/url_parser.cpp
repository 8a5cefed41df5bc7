#include <string>

#include "base/url.h"
#include "base/url_encode.h"
#include "base/url_host.h"
#include "base/url_input.h"
#include "base/url_record.h"

namespace velko {
namespace {

using url_detail::EncodeSet;
using url_detail::UrlRecord;

constexpr int eof = -1;

enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// The basic URL parser of the URL Standard, without the state overrides that only its setters
// use. The input is UTF-8 and is read byte by byte: every decision falls on an ASCII character,
// and encoding a code point is encoding each of its bytes.
class Parser {
public:
    Parser(std::string_view input, const UrlRecord* base)
        : m_input(url_detail::prepare_input(input, m_storage)), m_base(base) {
        m_buffer.reserve(m_input.size());
    }

    Result<Url> run();

private:
    bool step(int c);
    bool scheme_start(int c);
    bool scheme(int c);
    bool no_scheme(int c);
    bool special_slashes(int c);
    bool path_or_authority(int c);
    bool ignore_slashes(int c);
    bool query(int c);
    bool fragment(int c);
    bool relative(int c);
    bool relative_slash(int c);
    bool authority(int c);
    bool host(int c);
    bool port(int c);
    bool file(int c);
    bool file_slash(int c);
    bool file_host(int c);
    bool path_start(int c);
    bool path(int c);
    bool opaque_path(int c);

    bool fail(std::string why) {
        m_error = std::move(why);
        return false;
    }
    bool remaining_starts_with(char c) const {
        auto next = static_cast<size_t>(m_pointer + 1);
        return next < m_input.size() && m_input[next] == c;
    }
    std::string_view rest() const { return m_input.substr(static_cast<size_t>(m_pointer)); }
    bool is_slash(int c) const { return c == '/' || (m_special && c == '\\'); }
    void set_scheme(std::string_view scheme) {
        m_url.scheme.assign(scheme);
        m_special = url_detail::is_special_scheme(scheme);
    }
    void start_query() {
        m_url.query.emplace();
        m_state = State::query;
    }
    void start_fragment() {
        m_url.fragment.emplace();
        m_state = State::fragment;
    }
    void copy_authority_from_base() {
        m_url.username = m_base->username;
        m_url.password = m_base->password;
        m_url.host = m_base->host;
        m_url.port = m_base->port;
    }
    bool parse_host_buffer(bool file_scheme);
    void shorten_path();

    std::string m_storage;
    std::string_view m_input;
    const UrlRecord* m_base;
    UrlRecord m_url;
    std::string m_buffer;
    std::string m_error;
    ptrdiff_t m_pointer = 0;
    State m_state = State::scheme_start;
    bool m_special = false;
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    bool m_password_token_seen = false;
};

Result<Url> Parser::run() {
    for (;;) {
        auto at = static_cast<size_t>(m_pointer);
        int c = at < m_input.size() ? static_cast<unsigned char>(m_input[at]) : eof;
        if (!step(c)) return make_error("not a valid URL: " + m_error);
        if (m_pointer >= static_cast<ptrdiff_t>(m_input.size())) break;
        ++m_pointer;
    }
    return url_detail::serialise(m_url);
}

bool Parser::step(int c) {
    switch (m_state) {
    case State::scheme_start: return scheme_start(c);
    case State::scheme: return scheme(c);
    case State::no_scheme: return no_scheme(c);
    case State::special_relative_or_authority:
    case State::special_authority_slashes: return special_slashes(c);
    case State::path_or_authority: return path_or_authority(c);
    case State::relative: return relative(c);
    case State::relative_slash: return relative_slash(c);
    case State::special_authority_ignore_slashes: return ignore_slashes(c);
    case State::authority: return authority(c);
    case State::host: return host(c);
    case State::port: return port(c);
    case State::file: return file(c);
    case State::file_slash: return file_slash(c);
    case State::file_host: return file_host(c);
    case State::path_start: return path_start(c);
    case State::path: return path(c);
    case State::opaque_path: return opaque_path(c);
    case State::query: return query(c);
    case State::fragment: return fragment(c);
    }
    return true;
}

// The "special relative or authority" and "special authority slashes" states both skip a second
// slash when there is one; they differ only in where a lone slash or another character leads.
bool Parser::special_slashes(int c) {
    if (c == '/' && remaining_starts_with('/')) {
        m_state = State::special_authority_ignore_slashes;
        ++m_pointer;
        return true;
    }
    m_state = m_state == State::special_authority_slashes ? State::special_authority_ignore_slashes
                                                          : State::relative;
    --m_pointer;
    return true;
}

bool Parser::path_or_authority(int c) {
    if (c == '/') {
        m_state = State::authority;
    } else {
        m_state = State::path;
        --m_pointer;
    }
    return true;
}

bool Parser::ignore_slashes(int c) {
    if (c != '/' && c != '\\') {
        m_state = State::authority;
        --m_pointer;
    }
    return true;
}

bool Parser::query(int c) {
    if (c == '#') {
        start_fragment();
    } else if (c != eof) {
        url_detail::append_encoded(*m_url.query, static_cast<unsigned char>(c),
                                   m_special ? EncodeSet::special_query : EncodeSet::query);
    }
    return true;
}

bool Parser::fragment(int c) {
    if (c != eof) url_detail::append_encoded(*m_url.fragment, static_cast<unsigned char>(c), EncodeSet::fragment);
    return true;
}

bool Parser::scheme_start(int c) {
    if (url_detail::is_ascii_alpha(c)) {
        m_buffer.push_back(url_detail::ascii_lower(static_cast<char>(c)));
        m_state = State::scheme;
    } else {
        m_state = State::no_scheme;
        --m_pointer;
    }
    return true;
}

bool Parser::scheme(int c) {
    if (url_detail::is_ascii_alpha(c) || url_detail::is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
        m_buffer.push_back(url_detail::ascii_lower(static_cast<char>(c)));
        return true;
    }
    if (c != ':') {
        // Not a scheme after all: read the whole input again as a relative reference.
        m_buffer.clear();
        m_state = State::no_scheme;
        m_pointer = -1;
        return true;
    }
    set_scheme(m_buffer);
    m_buffer.clear();
    if (m_url.scheme == "file") {
        m_state = State::file;
    } else if (m_special && m_base && m_base->scheme == m_url.scheme) {
        m_state = State::special_relative_or_authority;
    } else if (m_special) {
        m_state = State::special_authority_slashes;
    } else if (remaining_starts_with('/')) {
        m_state = State::path_or_authority;
        ++m_pointer;
    } else {
        m_url.opaque_path = true;
        m_state = State::opaque_path;
    }
    return true;
}

bool Parser::no_scheme(int c) {
    if (!m_base) return fail("it has no scheme and there is no base URL");
    if (m_base->opaque_path) {
        if (c != '#') return fail("it has no scheme and the base URL cannot take a relative one");
        set_scheme(m_base->scheme);
        m_url.path = m_base->path;
        m_url.opaque_path = true;
        m_url.query = m_base->query;
        start_fragment();
        return true;
    }
    m_state = m_base->scheme == "file" ? State::file : State::relative;
    --m_pointer;
    return true;
}

bool Parser::relative(int c) {
    set_scheme(m_base->scheme);
    if (is_slash(c)) {
        m_state = State::relative_slash;
        return true;
    }
    copy_authority_from_base();
    m_url.path = m_base->path;
    m_url.query = m_base->query;
    if (c == '?') {
        start_query();
    } else if (c == '#') {
        start_fragment();
    } else if (c != eof) {
        m_url.query.reset();
        shorten_path();
        m_state = State::path;
        --m_pointer;
    }
    return true;
}

bool Parser::relative_slash(int c) {
    if (m_special && (c == '/' || c == '\\')) {
        m_state = State::special_authority_ignore_slashes;
    } else if (c == '/') {
        m_state = State::authority;
    } else {
        copy_authority_from_base();
        m_state = State::path;
        --m_pointer;
    }
    return true;
}

bool Parser::authority(int c) {
    if (c == '@') {
        if (m_at_sign_seen) m_buffer.insert(0, "%40");
        m_at_sign_seen = true;
        for (char b : m_buffer) {
            if (b == ':' && !m_password_token_seen) {
                m_password_token_seen = true;
                continue;
            }
            std::string& target = m_password_token_seen ? m_url.password : m_url.username;
            url_detail::append_encoded(target, static_cast<unsigned char>(b), EncodeSet::userinfo);
        }
        m_buffer.clear();
    } else if (c == eof || is_slash(c) || c == '?' || c == '#') {
        if (m_at_sign_seen && m_buffer.empty()) return fail("it has credentials but no host");
        m_pointer -= static_cast<ptrdiff_t>(m_buffer.size()) + 1;
        m_buffer.clear();
        m_state = State::host;
    } else {
        m_buffer.push_back(static_cast<char>(c));
    }
    return true;
}

bool Parser::parse_host_buffer(bool file_scheme) {
    Result<std::string> parsed = url_detail::parse_host(m_buffer, !m_special);
    if (!parsed) return fail(parsed.error().message);
    m_url.host = std::move(*parsed);
    if (file_scheme && *m_url.host == "localhost") m_url.host->clear();
    m_buffer.clear();
    return true;
}

bool Parser::host(int c) {
    if (c == ':' && !m_inside_brackets) {
        if (m_buffer.empty()) return fail("the host is missing");
        m_state = State::port;
        return parse_host_buffer(false);
    }
    if (c == eof || is_slash(c) || c == '?' || c == '#') {
        --m_pointer;
        if (m_special && m_buffer.empty()) return fail("the host is missing");
        m_state = State::path_start;
        return parse_host_buffer(false);
    }
    if (c == '[') m_inside_brackets = true;
    if (c == ']') m_inside_brackets = false;
    m_buffer.push_back(static_cast<char>(c));
    return true;
}

bool Parser::port(int c) {
    if (url_detail::is_ascii_digit(c)) {
        m_buffer.push_back(static_cast<char>(c));
        return true;
    }
    if (c != eof && !is_slash(c) && c != '?' && c != '#') return fail("the port is not a number");
    if (!m_buffer.empty()) {
        uint32_t value = 0;
        for (char d : m_buffer) {
            value = value * 10 + static_cast<uint32_t>(d - '0');
            if (value > 65535) return fail("the port is above 65535");
        }
        auto port = static_cast<uint16_t>(value);
        if (default_port(m_url.scheme) == port) {
            m_url.port.reset();
        } else {
            m_url.port = port;
        }
        m_buffer.clear();
    }
    m_state = State::path_start;
    --m_pointer;
    return true;
}

bool Parser::file(int c) {
    set_scheme("file");
    m_url.host.emplace();
    if (c == '/' || c == '\\') {
        m_state = State::file_slash;
        return true;
    }
    m_state = State::path;
    if (!m_base || m_base->scheme != "file") {
        --m_pointer;
        return true;
    }
    m_url.host = m_base->host;
    m_url.path = m_base->path;
    m_url.query = m_base->query;
    if (c == '?') {
        start_query();
    } else if (c == '#') {
        start_fragment();
    } else if (c != eof) {
        m_url.query.reset();
        if (url_detail::starts_with_windows_drive_letter(rest())) {
            m_url.path.clear();
        } else {
            shorten_path();
        }
        --m_pointer;
    }
    return true;
}

bool Parser::file_slash(int c) {
    if (c == '/' || c == '\\') {
        m_state = State::file_host;
        return true;
    }
    if (m_base && m_base->scheme == "file") {
        m_url.host = m_base->host;
        std::string_view base_path = m_base->path;
        std::string_view first =
            base_path.empty() ? base_path : base_path.substr(1, base_path.find('/', 1) - 1);
        if (!url_detail::starts_with_windows_drive_letter(rest()) &&
            url_detail::is_normalized_windows_drive_letter(first)) {
            m_url.path.append("/").append(first);
        }
    }
    m_state = State::path;
    --m_pointer;
    return true;
}

bool Parser::file_host(int c) {
    if (c != eof && c != '/' && c != '\\' && c != '?' && c != '#') {
        m_buffer.push_back(static_cast<char>(c));
        return true;
    }
    --m_pointer;
    if (url_detail::is_windows_drive_letter(m_buffer)) {
        // "file://C:/" names a drive, not a host: the buffer becomes the first path segment.
        m_state = State::path;
        return true;
    }
    m_state = State::path_start;
    if (m_buffer.empty()) {
        m_url.host.emplace();
        return true;
    }
    return parse_host_buffer(true);
}

bool Parser::path_start(int c) {
    if (m_special) {
        m_state = State::path;
        if (c != '/' && c != '\\') --m_pointer;
    } else if (c == '?') {
        start_query();
    } else if (c == '#') {
        start_fragment();
    } else if (c != eof) {
        m_state = State::path;
        if (c != '/') --m_pointer;
    }
    return true;
}

bool Parser::path(int c) {
    if (c != eof && !is_slash(c) && c != '?' && c != '#') {
        url_detail::append_encoded(m_buffer, static_cast<unsigned char>(c), EncodeSet::path);
        return true;
    }
    bool slash = is_slash(c);
    if (url_detail::is_double_dot_segment(m_buffer)) {
        shorten_path();
        if (!slash) m_url.path.push_back('/');
    } else if (url_detail::is_single_dot_segment(m_buffer)) {
        if (!slash) m_url.path.push_back('/');
    } else {
        if (m_url.scheme == "file" && m_url.path.empty() && url_detail::is_windows_drive_letter(m_buffer)) {
            m_buffer[1] = ':';
        }
        m_url.path.push_back('/');
        m_url.path += m_buffer;
    }
    m_buffer.clear();
    if (c == '?') start_query();
    if (c == '#') start_fragment();
    return true;
}

bool Parser::opaque_path(int c) {
    if (c == '?') {
        start_query();
    } else if (c == '#') {
        start_fragment();
    } else if (c == ' ') {
        // A space just before the query or fragment is encoded, so that the path does not end in
        // a space that would be lost when the query or fragment is removed.
        m_url.path += remaining_starts_with('?') || remaining_starts_with('#') ? "%20" : " ";
    } else if (c != eof) {
        url_detail::append_encoded(m_url.path, static_cast<unsigned char>(c), EncodeSet::c0_control);
    }
    return true;
}

void Parser::shorten_path() {
    std::string& path = m_url.path;
    size_t last = path.rfind('/');
    if (last == std::string::npos) return;
    if (m_url.scheme == "file" && last == 0 &&
        url_detail::is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
        return;
    }
    path.erase(last);
}

}  // namespace

Result<Url> parse_url(std::string_view input, const Url* base) {
    // Offsets into the href are 32-bit, and encoding can triple the input's length.
    if (input.size() > (size_t{1} << 30)) return make_error("not a valid URL: it is too long");
    if (!base) return Parser(input, nullptr).run();
    UrlRecord base_record = url_detail::record_of(*base);
    return Parser(input, &base_record).run();
}

}  // namespace velko
