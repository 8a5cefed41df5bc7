#pragma once

#include <gdk/gdk.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace velko::platform::gtk {

struct XMonitor {
    std::string name;
    PhysicalRect geometry;  // X pixels, which are physical pixels
};

// The monitors the X server itself defines (RandR 1.5), in its order, active ones only. GDK
// lists only those that drive an output of their own, so a display split into several monitors
// (`xrandr --setmonitor NAME GEOMETRY none`) shows as one there. Nothing when the display is not
// an X display or the server cannot tell.
std::optional<std::vector<XMonitor>> x_server_monitors(GdkDisplay* display);

}  // namespace velko::platform::gtk
