#include "platform/gtk/monitors.h"

#include <string>

namespace velko::platform::gtk {
namespace {

PhysicalRect to_physical(const GdkRectangle& logical, int scale) {
    return PhysicalRect{PhysicalPosition{logical.x * scale, logical.y * scale},
                        PhysicalSize{logical.width * scale, logical.height * scale}};
}

std::string monitor_name(GdkMonitor* monitor) {
    const char* model = gdk_monitor_get_model(monitor);
    const char* maker = gdk_monitor_get_manufacturer(monitor);
    if (model && *model && maker && *maker) return std::string(maker) + " " + model;
    if (model && *model) return model;
    if (maker && *maker) return maker;
    return {};
}

}  // namespace

Monitor describe_monitor(GdkMonitor* monitor) {
    int scale = gdk_monitor_get_scale_factor(monitor);
    if (scale < 1) scale = 1;
    GdkRectangle geometry{};
    GdkRectangle work_area{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    Monitor result;
    result.name = monitor_name(monitor);
    result.geometry = to_physical(geometry, scale);
    result.work_area = to_physical(work_area, scale);
    result.scale_factor = scale;
    return result;
}

std::vector<Monitor> list_monitors(GdkDisplay* display) {
    std::vector<Monitor> result;
    if (display == nullptr) return result;
    int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
            result.push_back(describe_monitor(monitor));
        }
    }
    return result;
}

std::optional<Monitor> find_primary_monitor(GdkDisplay* display) {
    if (display == nullptr) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) return std::nullopt;
    return describe_monitor(monitor);
}

}  // namespace velko::platform::gtk
