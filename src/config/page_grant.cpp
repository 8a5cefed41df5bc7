#include <array>

#include "base/panic.h"
#include "config/app_context.h"
#include "update_flow/window_label.h"

namespace velko::config {

namespace {

// Every command a page in window "main" may call: the notification service's commands and the
// window commands the caption bar and the service's pages use. Nothing else is reachable.
constexpr std::array<const char*, 24> GRANTED_COMMANDS = {
    "plugin:notification|batch",
    "plugin:notification|cancel",
    "plugin:notification|check_permissions",
    "plugin:notification|create_channel",
    "plugin:notification|delete_channel",
    "plugin:notification|get_active",
    "plugin:notification|get_pending",
    "plugin:notification|is_permission_granted",
    "plugin:notification|list_channels",
    "plugin:notification|notify",
    "plugin:notification|permission_state",
    "plugin:notification|register_action_types",
    "plugin:notification|register_listener",
    "plugin:notification|remove_active",
    "plugin:notification|remove_listener",
    "plugin:notification|request_permission",
    "plugin:notification|show",
    "plugin:window|close",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_maximized",
    "plugin:window|minimize",
    "plugin:window|set_badge_count",
    "plugin:window|set_overlay_icon",
    "plugin:window|start_dragging",
};

using update_flow::MAIN_WINDOW_LABEL;

}  // namespace

std::string service_origin_pattern(const Url& sign_in_url) {
    return "https://" + sign_in_url.host() + "/*";
}

shell::PageGrant build_page_grant(const Url& sign_in_url) {
    Result<UrlPattern> pattern = compile_url_pattern(service_origin_pattern(sign_in_url));
    if (!pattern) panic("the service's origin pattern does not parse: " + pattern.error().message);
    shell::PageGrant grant;
    for (const char* command : GRANTED_COMMANDS) {
        grant.allowed[command] = {
            shell::GrantEntry{.origin = shell::OriginKind::Local, .windows = {MAIN_WINDOW_LABEL}},
            shell::GrantEntry{.origin = shell::OriginKind::Remote,
                              .remote_pattern = *pattern,
                              .windows = {MAIN_WINDOW_LABEL}},
        };
    }
    return grant;
}

}  // namespace velko::config
