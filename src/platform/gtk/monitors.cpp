#include "platform/gtk/monitors.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/gtk/x_monitors.h"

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
    std::vector<Monitor> known;
    if (display == nullptr) return known;
    int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
            known.push_back(describe_monitor(monitor));
        }
    }
    std::optional<std::vector<XMonitor>> server = x_server_monitors(display);
    if (!server || server->empty()) return known;
    // The X server's list is the whole one. A monitor GDK knows comes with its work area and
    // scale; one it leaves out has no panels of its own that anyone reports, so its work area
    // is all of it.
    const double scale = known.empty() ? 1.0 : known.front().scale_factor;
    std::vector<Monitor> result;
    for (const XMonitor& monitor : *server) {
        auto same = std::find_if(known.begin(), known.end(),
                                 [&](const Monitor& m) { return m.geometry == monitor.geometry; });
        if (same != known.end()) {
            result.push_back(*same);
        } else {
            result.push_back(Monitor{.name = monitor.name, .geometry = monitor.geometry,
                                     .work_area = monitor.geometry, .scale_factor = scale});
        }
    }
    return result;
}

std::optional<Monitor> monitor_holding(GdkDisplay* display, const PhysicalRect& rect) {
    std::optional<Monitor> best;
    int64_t best_share = 0;
    for (const Monitor& monitor : list_monitors(display)) {
        const PhysicalRect& g = monitor.geometry;
        int64_t width = std::min<int64_t>(int64_t{rect.position.x} + rect.size.width,
                                          int64_t{g.position.x} + g.size.width) -
                        std::max(rect.position.x, g.position.x);
        int64_t height = std::min<int64_t>(int64_t{rect.position.y} + rect.size.height,
                                           int64_t{g.position.y} + g.size.height) -
                         std::max(rect.position.y, g.position.y);
        int64_t share = width > 0 && height > 0 ? width * height : 0;
        if (share > best_share) {
            best_share = share;
            best = monitor;
        }
    }
    return best;
}

}  // namespace velko::platform::gtk
