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

bool is_local(const Config& config, const Url& page) {
    const bool on_own_scheme = page.scheme() == own_origin_scheme(page);
    if (on_own_scheme && is_protocol_host(page, ASSET_PROTOCOL)) return true;
    // Without a configured sign-in page the shell's own protocol origin stands in its place,
    // which the rule above already covers.
    if (config.frontend_url && same_scheme_host_port(page, *config.frontend_url)) return true;
    for (const char* protocol : SHELL_PROTOCOLS) {
        if (on_own_scheme && is_protocol_host(page, protocol)) return true;
    }
    return false;
}

// The allowed entries for `command`, unless an entry that denies it matches the origin; null
// when the command is denied or not in the grant.
const std::vector<GrantEntry>* entries_for(const PageGrant& grant, const std::string& command,
                                           const PageOrigin& origin) {
    if (auto denied = grant.denied.find(command); denied != grant.denied.end()) {
        for (const GrantEntry& entry : denied->second) {
            if (origin_matches(entry, origin)) return nullptr;
        }
    }
    auto allowed = grant.allowed.find(command);
    return allowed == grant.allowed.end() ? nullptr : &allowed->second;
}

bool admits(const GrantEntry& entry, std::string_view window_label, std::string_view web_view_label,
            const PageOrigin& origin) {
    if (!origin_matches(entry, origin)) return false;
    // Web-view labels are tried before window labels.
    return any_label_matches(entry.web_views, web_view_label) || any_label_matches(entry.windows, window_label);
}

}  // namespace

PageOrigin classify_page_origin(const Config& config, const Url& page) {
    return PageOrigin{is_local(config, page) ? OriginKind::Local : OriginKind::Remote, page};
}

std::optional<std::vector<GrantEntry>> check_page_command(const PageGrant& grant,
                                                          std::string_view command,
                                                          std::string_view window_label,
                                                          std::string_view web_view_label,
                                                          const PageOrigin& origin) {
    const std::vector<GrantEntry>* entries = entries_for(grant, std::string(command), origin);
    if (!entries) return std::nullopt;
    std::vector<GrantEntry> kept;
    for (const GrantEntry& entry : *entries) {
        if (admits(entry, window_label, web_view_label, origin)) kept.push_back(entry);
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

bool page_command_admitted(const PageGrant& grant, const std::string& command, std::string_view window_label,
                           std::string_view web_view_label, const PageOrigin& origin) {
    const std::vector<GrantEntry>* entries = entries_for(grant, command, origin);
    if (!entries) return false;
    for (const GrantEntry& entry : *entries) {
        if (admits(entry, window_label, web_view_label, origin)) return true;
    }
    return false;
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
