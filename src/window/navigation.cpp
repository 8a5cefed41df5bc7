#include "window/navigation.h"

#include <array>

#include "config/build_config.h"
#include "services/link_opener.h"
#include "window/zoom.h"

namespace velko::window {
namespace {

constexpr std::string_view ZOOM_ADDRESS_PREFIX = "velko:zoom-";
constexpr std::string_view RESTART_ADDRESS = "velko:restart";
constexpr std::string_view CHECK_UPDATES_ADDRESS = "velko:check-updates";
constexpr std::string_view EMBED_PATH_PREFIX = "/embed/";
constexpr std::array<std::string_view, 3> IN_PAGE_SCHEMES = {"blob", "data", "about"};
constexpr std::array<std::string_view, 5> EXTERNAL_SCHEMES = {"tel", "http", "https", "mailto",
                                                              "x-apple.systempreferences"};
// Places in the embed-host table whose hosts serve players only under "/embed/".
constexpr std::array<std::size_t, 3> EMBED_PATH_ENTRIES = {0, 1, 4};

std::vector<EmbedHost> read_embed_hosts() {
    std::vector<EmbedHost> hosts;
    std::string_view list = build::EMBED_HOSTS;
    while (!list.empty()) {
        std::size_t end = list.find(';');
        hosts.push_back({std::string(list.substr(0, end)), false});
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    }
    for (std::size_t entry : EMBED_PATH_ENTRIES) {
        if (entry < hosts.size()) hosts[entry].embed_paths_only = true;
    }
    return hosts;
}

// The host as the decisions compare it: the whole host name, without the port; nothing for an
// address without one.
std::optional<std::string> host_of(const Url& url) {
    if (!url.has_host()) return std::nullopt;
    return url.hostname();
}

bool is_embedded_player(const Url& url) {
    std::optional<std::string> host = host_of(url);
    if (!host) return false;
    for (const EmbedHost& entry : embed_hosts()) {
        if (entry.host != *host) continue;
        return !entry.embed_paths_only || url.pathname().starts_with(EMBED_PATH_PREFIX);
    }
    return false;
}

bool is_in_page_scheme(const Url& url) {
    std::string scheme = url.scheme();
    for (std::string_view in_page : IN_PAGE_SCHEMES) {
        if (scheme == in_page) return true;
    }
    return false;
}

// The address goes to the desktop; whether a program took it changes nothing here.
void open_outside(const shell::ApplicationHandle& app, const Url& url) {
    (void)app.get_state<services::LinkOpener>().open_with_default_program(url.href());
}

}  // namespace

const std::vector<EmbedHost>& embed_hosts() {
    static const std::vector<EmbedHost> hosts = read_embed_hosts();
    return hosts;
}

const std::string& service_host() {
    static const std::string host = [] {
        Result<Url> sign_in = parse_url(build::SIGN_IN_URL);
        return sign_in ? sign_in->hostname() : std::string();
    }();
    return host;
}

bool is_external_scheme(const Url& url) {
    std::string scheme = url.scheme();
    for (std::string_view external : EXTERNAL_SCHEMES) {
        if (scheme == external) return true;
    }
    return false;
}

bool is_authorize_popup_url(const Url& url) {
    return url.scheme() == "https" && host_of(url) == std::string(build::AUTHORIZE_POPUP_HOST);
}

bool handle_navigation(const shell::ApplicationHandle& app, const Url& url) {
    const std::string& text = url.href();
    if (text.starts_with(ZOOM_ADDRESS_PREFIX)) {
        apply_zoom(app, std::string_view(text).substr(ZOOM_ADDRESS_PREFIX.size()));
        return false;
    }
    // Restarting into a staged update and the requested update check belong to the update flow,
    // which the program does not have yet: both addresses are refused and do nothing.
    if (text == RESTART_ADDRESS || text == CHECK_UPDATES_ADDRESS) return false;
    if (is_embedded_player(url)) return true;
    if (host_of(url) == service_host()) return true;
    if (is_in_page_scheme(url)) return true;
    if (is_external_scheme(url)) open_outside(app, url);
    return false;
}

platform::NewWindowVerdict handle_new_window(const shell::ApplicationHandle& app, const Url& url) {
    if (is_authorize_popup_url(url)) return platform::NewWindowVerdict::Allow;
    if (is_external_scheme(url)) open_outside(app, url);
    return platform::NewWindowVerdict::Deny;
}

bool handle_download(const Url&, std::string&) { return true; }

}  // namespace velko::window
