#pragma once

#include <cstdint>
#include <memory>

#include "shell/service.h"

namespace velko::services {

// The window-state keeper's kept properties.
enum WindowStateFlags : uint32_t {
    KEEP_SIZE = 1,
    KEEP_POSITION = 2,
    KEEP_MAXIMIZED = 4,
    KEEP_VISIBLE = 8,
    KEEP_DECORATIONS = 16,
    KEEP_FULLSCREEN = 32,
    KEEP_ALL = 63,
};

struct OpenerOptions {
    bool open_links_on_click = true;
};

struct WindowStateOptions {
    uint32_t kept_properties = KEEP_ALL;
};

std::unique_ptr<shell::Service> new_dialog_service();
std::unique_ptr<shell::Service> new_opener_service(OpenerOptions options);
std::unique_ptr<shell::Service> new_notification_service();
std::unique_ptr<shell::Service> new_window_state_service(WindowStateOptions options);

// The options `service` was made with, when it is the opener or the keeper; null otherwise.
const OpenerOptions* opener_options(const shell::Service& service);
const WindowStateOptions* window_state_options(const shell::Service& service);

}  // namespace velko::services
