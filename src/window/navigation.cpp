#include "window/navigation.h"

#include <algorithm>
#include <array>

#include "services/link_opener.h"
#include "shell/grant.h"
#include "update_flow/restart.h"
#include "update_flow/update_check.h"
#include "window/zoom.h"

namespace velko::window {
namespace {

constexpr std::string_view ZOOM_ADDRESS_PREFIX = "velko:zoom-";
constexpr std::string_view RESTART_ADDRESS = "velko:restart";
constexpr std::string_view CHECK_UPDATES_ADDRESS = "velko:check-updates";
constexpr std::array<std::string_view, 2> IN_PAGE_SCHEMES = {"data", "about"};
constexpr std::array<std::string_view, 5> EXTERNAL_SCHEMES = {"tel", "http", "https", "mailto",
                                                              "x-apple.systempreferences"};

// The host as the decisions compare it: the whole host name, without the port; nothing for an
// address without one.
std::optional<std::string> host_of(const Url& url) {
    if (!url.has_host()) return std::nullopt;
    return url.hostname();
}

bool is_embedded_player(const shell::ApplicationHandle& app, const Url& url) {
    std::optional<std::string> host = host_of(url);
    if (!host) return false;
    const std::vector<shell::EmbedHost>& hosts = app.context().config.program.embed_hosts;
    return std::any_of(hosts.begin(), hosts.end(), [&](const shell::EmbedHost& entry) {
        return entry.host == *host && url.pathname().starts_with(entry.path_prefix);
    });
}

template <std::size_t N>
bool has_scheme_of(const Url& url, const std::array<std::string_view, N>& schemes) {
    return std::find(schemes.begin(), schemes.end(), url.scheme()) != schemes.end();
}

// A blob document carries the origin of the page that made it: the main frame shows only those
// of the service's own pages and of the program's own, never one that an outside frame or the
// pop-up made. A blob of an opaque origin is nobody's.
bool is_own_blob(const shell::ApplicationHandle& app, const Url& url) {
    if (url.scheme() != "blob") return false;
    Result<Url> origin = parse_url(url.origin());
    return origin && shell::classify_page_origin(app.context().config, *origin).kind == shell::OriginKind::Local;
}

// The address goes to the desktop; whether a program took it changes nothing here.
void open_outside(const shell::ApplicationHandle& app, const Url& url) {
    (void)app.get_state<services::LinkOpener>().open_with_default_program(url.href());
}

}  // namespace

std::string service_host(const shell::ApplicationHandle& app) {
    const std::optional<Url>& sign_in = app.context().config.program.sign_in_url;
    return sign_in ? sign_in->hostname() : std::string();
}

bool is_external_scheme(const Url& url) { return has_scheme_of(url, EXTERNAL_SCHEMES); }

bool is_authorize_popup_url(const shell::ApplicationHandle& app, const Url& url) {
    return url.scheme() == "https" && host_of(url) == app.context().config.program.authorize_popup_host;
}

bool handle_navigation(const shell::ApplicationHandle& app, const Url& url) {
    const std::string& text = url.href();
    if (text.starts_with(ZOOM_ADDRESS_PREFIX)) {
        apply_zoom(app, std::string_view(text).substr(ZOOM_ADDRESS_PREFIX.size()));
        return false;
    }
    if (text == RESTART_ADDRESS) {
        // Returns only when a staged installer could not be started; the address never loads.
        update_flow::restart_to_update(app);
        return false;
    }
    if (text == CHECK_UPDATES_ADDRESS) {
        // The check runs on its own and tells the user what it found; the page does not wait.
        update_flow::start_interactive_update_check(app);
        return false;
    }
    if (is_embedded_player(app, url)) return true;
    if (host_of(url) == service_host(app)) return true;
    if (has_scheme_of(url, IN_PAGE_SCHEMES) || is_own_blob(app, url)) return true;
    if (is_external_scheme(url)) open_outside(app, url);
    return false;
}

platform::NewWindowVerdict handle_new_window(const shell::ApplicationHandle& app, const Url& url) {
    if (is_authorize_popup_url(app, url)) return platform::NewWindowVerdict::Allow;
    if (is_external_scheme(url)) open_outside(app, url);
    return platform::NewWindowVerdict::Deny;
}

bool handle_download(const Url&, std::string&) { return true; }

}  // namespace velko::window
