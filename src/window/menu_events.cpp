#include "window/menu_events.h"

#include "update_flow/update_check.h"
#include "window/zoom.h"

namespace velko::window {

void handle_menu_event(const shell::ApplicationHandle& app, const shell::MenuEvent& event) {
    constexpr std::string_view ZOOM_PREFIX = "zoom-";
    if (event.id == "check-updates") {
        update_flow::start_interactive_update_check(app);
    } else if (event.id.starts_with(ZOOM_PREFIX)) apply_zoom(app, std::string_view(event.id).substr(ZOOM_PREFIX.size()));
}

void menu_event_callback(const shell::ApplicationHandle& app, const shell::MenuEvent& event) {
    handle_menu_event(app, event);
}

}  // namespace velko::window
