#include "shell/grant.h"

#include "platform/platform.h"

namespace velko::shell {
namespace {

// The custom protocols the shell registers with the web view.
constexpr const char* SHELL_PROTOCOLS[] = {platform::BRIDGE_SCHEME};

// The scheme of the shell's own protocol origins as seen from `page`: plain http for an http
// page, https for every other.
std::string own_origin_scheme(const Url& page) { return page.scheme() == "http" ? "http" : "https"; }

bool is_protocol_host(const Url& page, std::string_view protocol) {
    return page.hostname() == std::string(protocol) + ".localhost";
}

bool same_scheme_host_port(const Url& a, const Url& b) {
    return a.scheme() == b.scheme() && a.hostname() == b.hostname() &&
           a.port_or_default() == b.port_or_default();
}

bool origin_matches(const GrantEntry& entry, const PageOrigin& origin) {
    if (entry.origin != origin.kind) return false;
    if (entry.origin == OriginKind::Local) return true;
    return entry.remote_pattern && origin.url && entry.remote_pattern->matches(*origin.url);
}

bool any_label_matches(const std::vector<std::string>& patterns, std::string_view label) {
    for (const std::string& pattern : patterns) {
        if (label_matches(pattern, label)) return true;
    }
    return false;
}

}  // namespace

PageOrigin classify_page_origin(const Config& config, const Url& page) {
    PageOrigin local{OriginKind::Local, page};
    const std::string scheme = own_origin_scheme(page);
    const bool on_own_scheme = page.scheme() == scheme;
    if (on_own_scheme && is_protocol_host(page, ASSET_PROTOCOL)) return local;
    // Without a configured sign-in page the shell's own protocol origin stands in its place,
    // which the rule above already covers.
    if (config.frontend_url && same_scheme_host_port(page, *config.frontend_url)) return local;
    for (const char* protocol : SHELL_PROTOCOLS) {
        if (on_own_scheme && is_protocol_host(page, protocol)) return local;
    }
    return PageOrigin{OriginKind::Remote, page};
}

std::optional<std::vector<GrantEntry>> check_page_command(const PageGrant& grant,
                                                          std::string_view command,
                                                          std::string_view window_label,
                                                          std::string_view web_view_label,
                                                          const PageOrigin& origin) {
    const std::string name(command);
    if (auto denied = grant.denied.find(name); denied != grant.denied.end()) {
        for (const GrantEntry& entry : denied->second) {
            if (origin_matches(entry, origin)) return std::nullopt;
        }
    }
    auto allowed = grant.allowed.find(name);
    if (allowed == grant.allowed.end()) return std::nullopt;
    std::vector<GrantEntry> kept;
    for (const GrantEntry& entry : allowed->second) {
        if (!origin_matches(entry, origin)) continue;
        // Web-view labels are tried before window labels.
        if (any_label_matches(entry.web_views, web_view_label) ||
            any_label_matches(entry.windows, window_label)) {
            kept.push_back(entry);
        }
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

bool label_matches(std::string_view pattern, std::string_view label) {
    // Iterative glob matching with one backtrack point: the last "*" seen.
    size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace velko::shell
