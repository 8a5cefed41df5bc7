#pragma once

#include <memory>

#include "shell/service.h"

namespace velko::shell {

// The shell's core "window" service: the window commands a page may call for its own window or
// one named by `label` (close, minimize, internal_toggle_maximize, is_maximized, start_dragging,
// set_badge_count, set_overlay_icon). Arguments are read where the call arrives; the window is
// looked up, acted on and the answer given on the main thread.
std::unique_ptr<Service> new_window_service();

}  // namespace velko::shell
