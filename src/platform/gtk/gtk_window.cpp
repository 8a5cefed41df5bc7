#include "platform/gtk/gtk_window.h"

#include <algorithm>
#include <cmath>

#include "base/panic.h"
#include "platform/gtk/images.h"
#include "platform/gtk/monitors.h"
#include "platform/gtk/resize_edges.h"

namespace velko::platform::gtk {
namespace {

int to_logical(int32_t physical, int scale) {
    return static_cast<int>(std::lround(static_cast<double>(physical) / scale));
}

int logical_length(double length) { return std::max(1, static_cast<int>(std::lround(length))); }

void set_icon_list(GtkWindow* window, const std::vector<Image>& icons) {
    auto pixbufs = pixbufs_from_images(icons);
    if (pixbufs.empty()) return;
    GList* list = nullptr;
    for (const auto& pixbuf : pixbufs) list = g_list_append(list, pixbuf.get());
    gtk_window_set_icon_list(window, list);
    g_list_free(list);
}

}  // namespace

// The window's signals, each caught at the C boundary. After CloseRequested and Destroyed
// nothing of this object is touched: the owner may destroy the window, or drop this object,
// from its callback.
struct WindowSignals {
    static gboolean configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
        run_guarded([&] { static_cast<GtkNativeWindow*>(data)->on_configure(*event); });
        return FALSE;
    }
    static gboolean state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        run_guarded([&] { static_cast<GtkNativeWindow*>(data)->on_state(*event); });
        return FALSE;
    }
    static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
        // The owner decides whether the window closes, and calls destroy() when it does.
        run_guarded([&] { static_cast<GtkNativeWindow*>(data)->emit({WindowEventKind::CloseRequested}); });
        return TRUE;
    }
    static void destroyed(GtkWidget*, gpointer data) {
        run_guarded([&] { static_cast<GtkNativeWindow*>(data)->on_destroyed(); });
    }
    static gboolean focus_in(GtkWidget*, GdkEvent*, gpointer data) {
        run_guarded([&] { static_cast<GtkNativeWindow*>(data)->emit({WindowEventKind::Focused}); });
        return FALSE;
    }
    static gboolean focus_out(GtkWidget*, GdkEvent*, gpointer data) {
        run_guarded([&] { static_cast<GtkNativeWindow*>(data)->emit({WindowEventKind::Unfocused}); });
        return FALSE;
    }
    static void scale_changed(GObject*, GParamSpec*, gpointer data) {
        run_guarded([&] {
            static_cast<GtkNativeWindow*>(data)->emit({WindowEventKind::ScaleFactorChanged});
        });
    }
};

Result<std::unique_ptr<NativeWindow>> GtkNativeWindow::create(WindowSpec window_spec, GuardedContext context) {
    auto web_view = WebView::create(context.context, std::move(context.guard), window_spec);
    if (!web_view) return web_view.error();
    std::unique_ptr<GtkNativeWindow> window(new GtkNativeWindow(window_spec, std::move(web_view.value())));
    window->build(window_spec);
    window->connect_signals();
    window->m_web_view->load(window_spec.url);
    return std::unique_ptr<NativeWindow>(std::move(window));
}

GtkNativeWindow::GtkNativeWindow(const WindowSpec& window_spec, std::unique_ptr<WebView> web_view)
    : m_window(GObjectPtr<GtkWindow>::retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)))),
      m_web_view(std::move(web_view)),
      m_on_event(window_spec.on_event),
      m_decorated(window_spec.decorations) {}

GtkNativeWindow::~GtkNativeWindow() {
    m_web_view->detach();
    if (m_alive) {
        g_signal_handlers_disconnect_by_data(m_window.get(), this);
        m_alive = false;
        gtk_widget_destroy(GTK_WIDGET(m_window.get()));
    }
}

void GtkNativeWindow::build(const WindowSpec& window_spec) {
    GtkWindow* window = m_window.get();
    gtk_window_set_title(window, window_spec.title.c_str());
    gtk_window_set_default_size(window, logical_length(window_spec.inner_size.width),
                                logical_length(window_spec.inner_size.height));
    if (window_spec.min_inner_size) {
        GdkGeometry hints{};
        hints.min_width = logical_length(window_spec.min_inner_size->width);
        hints.min_height = logical_length(window_spec.min_inner_size->height);
        m_min_logical = {hints.min_width, hints.min_height};
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    set_icon_list(window, window_spec.icons);
    GtkWidget* content = m_web_view->widget();
    if (!window_spec.decorations) {
        // No titlebar widget is set, so GTK draws no client-side frame either.
        gtk_window_set_decorated(window, FALSE);
        GtkWidget* overlay = gtk_overlay_new();
        gtk_container_add(GTK_CONTAINER(overlay), content);
        add_resize_edges(GTK_OVERLAY(overlay));
        content = overlay;
    }
    gtk_container_add(GTK_CONTAINER(window), content);
    gtk_widget_show_all(content);
    // Realised but not mapped: the window has its native side (monitor, position) while it
    // stays hidden until show().
    gtk_widget_realize(GTK_WIDGET(window));
}

void GtkNativeWindow::connect_signals() {
    GtkWindow* window = m_window.get();
    g_signal_connect(window, "configure-event", G_CALLBACK(WindowSignals::configure), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(WindowSignals::state), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(WindowSignals::delete_event), this);
    g_signal_connect(window, "destroy", G_CALLBACK(WindowSignals::destroyed), this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(WindowSignals::focus_in), this);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(WindowSignals::focus_out), this);
    g_signal_connect(window, "notify::scale-factor", G_CALLBACK(WindowSignals::scale_changed),
                     this);
}

void GtkNativeWindow::emit(WindowEvent event) {
    if (m_on_event) m_on_event(event);
}

void GtkNativeWindow::on_configure(const GdkEventConfigure&) {
    // The X server has answered: from now on the window's own size is the truth again.
    m_requested_logical.reset();
    auto size = inner_size();
    auto position = outer_position();
    bool resized = size && (!m_last_size || *m_last_size != size.value());
    bool moved = position && (!m_last_position || *m_last_position != position.value());
    if (size) m_last_size = size.value();
    if (position) m_last_position = position.value();
    if (resized) emit({.kind = WindowEventKind::Resized, .size = size.value()});
    if (moved) emit({.kind = WindowEventKind::Moved, .position = position.value()});
}

void GtkNativeWindow::on_state(const GdkEventWindowState& event) {
    m_maximized = (event.new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    m_minimized = (event.new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if ((event.changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) emit({WindowEventKind::MaximizedChanged});
}

void GtkNativeWindow::on_destroyed() {
    m_alive = false;
    m_web_view->detach();
    g_signal_handlers_disconnect_by_data(m_window.get(), this);
    emit({WindowEventKind::Destroyed});
}

void GtkNativeWindow::show() {
    if (m_alive) gtk_widget_show(GTK_WIDGET(m_window.get()));
}

void GtkNativeWindow::destroy() {
    if (m_alive) gtk_widget_destroy(GTK_WIDGET(m_window.get()));
}

int GtkNativeWindow::scale() const {
    return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(m_window.get())));
}

Status GtkNativeWindow::require_alive() const {
    if (!m_alive) return make_error("the window has been destroyed");
    return Ok{};
}

Result<PhysicalSize> GtkNativeWindow::inner_size() {
    if (auto alive = require_alive(); !alive) return alive.error();
    int width = 0;
    int height = 0;
    if (m_requested_logical) {
        // A resize takes effect only when the X server confirms it; until then GTK reports the
        // old size, and whoever asked next (centring, for one) needs the new one.
        width = m_requested_logical->width;
        height = m_requested_logical->height;
    } else {
        gtk_window_get_size(m_window.get(), &width, &height);
    }
    return PhysicalSize{width * scale(), height * scale()};
}

Result<PhysicalSize> GtkNativeWindow::outer_size() {
    if (auto alive = require_alive(); !alive) return alive.error();
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(m_window.get()));
    // Without a frame the outer rectangle is the inner one; a mapped framed window asks the
    // window manager's frame.
    if (!m_decorated || native == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(m_window.get()))) {
        return inner_size();
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(native, &frame);
    return PhysicalSize{frame.width * scale(), frame.height * scale()};
}

Result<PhysicalPosition> GtkNativeWindow::outer_position() {
    if (auto alive = require_alive(); !alive) return alive.error();
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(m_window.get()));
    int x = 0;
    int y = 0;
    if (native != nullptr && gtk_widget_get_mapped(GTK_WIDGET(m_window.get()))) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(native, &frame);
        x = frame.x;
        y = frame.y;
    } else {
        gtk_window_get_position(m_window.get(), &x, &y);
    }
    return PhysicalPosition{x * scale(), y * scale()};
}

Status GtkNativeWindow::set_inner_size(PhysicalSize size) {
    if (auto alive = require_alive(); !alive) return alive;
    if (size.width <= 0 || size.height <= 0) return make_error("a window size must be positive");
    // GTK keeps the window at its minimum size whatever is asked.
    LogicalExtent requested{std::max({1, m_min_logical.width, to_logical(size.width, scale())}),
                            std::max({1, m_min_logical.height, to_logical(size.height, scale())})};
    gtk_window_resize(m_window.get(), requested.width, requested.height);
    m_requested_logical = requested;
    return Ok{};
}

Status GtkNativeWindow::set_outer_position(PhysicalPosition position) {
    if (auto alive = require_alive(); !alive) return alive;
    gtk_window_move(m_window.get(), to_logical(position.x, scale()),
                    to_logical(position.y, scale()));
    return Ok{};
}

Result<std::optional<Monitor>> GtkNativeWindow::current_monitor() {
    if (auto alive = require_alive(); !alive) return alive.error();
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window.get()));
    // From the window's own rectangle rather than where the X server has it now: a window not
    // yet shown goes where it was last asked to only when it is mapped.
    Result<PhysicalPosition> position = outer_position();
    Result<PhysicalSize> size = outer_size();
    if (position && size) {
        if (std::optional<Monitor> holding = monitor_holding(display, {*position, *size})) return holding;
    }
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(m_window.get()));
    if (native == nullptr) return std::optional<Monitor>();
    // Off every monitor: the nearest one, as GDK picks it.
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, native);
    if (monitor == nullptr) return std::optional<Monitor>();
    return std::optional<Monitor>(describe_monitor(monitor));
}

bool GtkNativeWindow::is_maximized() { return m_alive && m_maximized; }
bool GtkNativeWindow::is_minimized() { return m_alive && m_minimized; }

void GtkNativeWindow::maximize() {
    if (m_alive) gtk_window_maximize(m_window.get());
}

void GtkNativeWindow::unmaximize() {
    if (m_alive) gtk_window_unmaximize(m_window.get());
}

void GtkNativeWindow::minimize() {
    if (m_alive) gtk_window_iconify(m_window.get());
}

bool GtkNativeWindow::is_resizable() { return m_alive && gtk_window_get_resizable(m_window.get()); }

// GTK knows no separate maximise permission: a window that may be resized may be maximised.
bool GtkNativeWindow::is_maximizable() { return is_resizable(); }

void GtkNativeWindow::request_close() {
    // The same road as the window manager's close button: a delete-event, which becomes
    // CloseRequested.
    if (m_alive) gtk_window_close(m_window.get());
}

Status GtkNativeWindow::start_dragging() {
    if (auto alive = require_alive(); !alive) return alive;
    if (!gtk_widget_get_mapped(GTK_WIDGET(m_window.get()))) {
        return make_error("the window is not shown, so it cannot be dragged");
    }
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(m_window.get())));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return make_error("there is no pointer to drag the window with");
    // The page asks for the move after its press has come and gone through the web engine,
    // and a quick click is often over by then. A window manager told to move the window with
    // the button up would move it with the pointer until the next release, and take the
    // second press of a double click for that: so a move starts only while the button is held.
    GdkModifierType buttons{};
    gdk_device_get_state(pointer, gtk_widget_get_window(GTK_WIDGET(m_window.get())), nullptr, &buttons);
    if ((buttons & GDK_BUTTON1_MASK) == 0) return Ok{};
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(m_window.get(), GDK_BUTTON_PRIMARY, x, y,
                               gtk_get_current_event_time());
    return Ok{};
}

void GtkNativeWindow::set_icons(const std::vector<Image>& icons) {
    if (m_alive) set_icon_list(m_window.get(), icons);
}

void GtkNativeWindow::evaluate_script(const std::string& script) {
    if (m_alive) m_web_view->evaluate_script(script);
}

bool GtkNativeWindow::set_zoom(double level) { return m_alive && m_web_view->set_zoom(level); }

double GtkNativeWindow::zoom() { return m_web_view->zoom(); }

std::string GtkNativeWindow::url() { return m_web_view->url(); }

void GtkNativeWindow::load_url(const std::string& url) {
    if (m_alive) m_web_view->load(url);
}

}  // namespace velko::platform::gtk
