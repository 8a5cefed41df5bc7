/*
 * Asks the X server, through RandR 1.5, for the monitors it defines and turns each into an
 * XMonitor with its geometry and name; a display that is not X, an older RandR, or any X error
 * during the query gives nothing rather than a partial list.
 */
#include "platform/gtk/x_monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

namespace velko::platform::gtk {

std::optional<std::vector<XMonitor>> x_server_monitors(GdkDisplay* display) {
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    // XRRGetMonitors needs RandR 1.5: version 1.4 is refused, 1.5 and 2.0 pass.
    if (!XRRQueryExtension(x, &event_base, &error_base) || !XRRQueryVersion(x, &major, &minor) ||
        major < 1 || (major == 1 && minor < 5)) {
        return std::nullopt;
    }
    gdk_x11_display_error_trap_push(display);
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(x, DefaultRootWindow(x), True, &count);
    std::vector<XMonitor> result;
    for (int i = 0; monitors != nullptr && i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        XMonitor monitor{.geometry = {{m.x, m.y}, {m.width, m.height}}};
        if (char* name = m.name != None ? XGetAtomName(x, m.name) : nullptr) {
            monitor.name = name;
            XFree(name);
        }
        result.push_back(std::move(monitor));
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    // The trap is popped on every path after the push, even when the list is null, so that pushes
    // and pops stay paired.
    if (gdk_x11_display_error_trap_pop(display) != 0 || monitors == nullptr) return std::nullopt;
    return result;
}

}  // namespace velko::platform::gtk
