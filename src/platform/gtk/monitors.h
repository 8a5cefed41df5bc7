#pragma once

#include <gdk/gdk.h>

#include <optional>
#include <vector>

#include "platform/platform.h"

namespace velko::platform::gtk {

// GDK gives monitor rectangles in logical pixels; these turn them into the physical pixels of
// the platform interface (logical times the monitor's scale factor).
Monitor describe_monitor(GdkMonitor* monitor);
// Every monitor, as the X server defines them when it can tell (x_monitors.h), else as GDK does.
std::vector<Monitor> list_monitors(GdkDisplay* display);
// The monitor that holds the largest share of `rect`, or nothing when none holds any of it.
std::optional<Monitor> monitor_holding(GdkDisplay* display, const PhysicalRect& rect);

}  // namespace velko::platform::gtk
