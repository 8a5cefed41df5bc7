#include "platform/gtk/gtk_platform.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include "base/panic.h"

#include "platform/gtk/gtk_window.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/message_dialog.h"
#include "platform/gtk/monitors.h"
#include "platform/gtk/notifications.h"

namespace velko::platform {

std::unique_ptr<Platform> make_desktop_platform() { return std::make_unique<gtk::GtkPlatform>(); }

}  // namespace velko::platform

namespace velko::platform::gtk {
namespace {

std::string display_error() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return "cannot open a display: DISPLAY is not set (no X server to connect to)";
    }
    return std::string("cannot open the display named by DISPLAY (\"") + display + "\")";
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    run_guarded([&] {
        auto* handler = static_cast<std::function<void(bool)>*>(data);
        if (*handler) (*handler)(available != FALSE);
    });
}

std::optional<std::string> folder_or_nothing(const gchar* path) {
    if (path == nullptr || *path == '\0') return std::nullopt;
    return std::string(path);
}

}  // namespace

GtkPlatform::GtkPlatform() : m_main_thread(std::this_thread::get_id()) {}

GtkPlatform::~GtkPlatform() {
    if (m_watching_network) g_signal_handlers_disconnect_by_data(g_network_monitor_get_default(), &m_network_handler);
    if (m_loop) g_main_loop_unref(m_loop);
}

Status GtkPlatform::init() {
    if (m_initialized) return Ok{};
    if (!gtk_init_check(nullptr, nullptr)) return make_error(display_error());
    m_main_thread = std::this_thread::get_id();
    m_initialized = true;
    return Ok{};
}

int GtkPlatform::run_event_loop(std::function<void()> on_first_event) {
    m_main_thread = std::this_thread::get_id();
    if (m_loop == nullptr) m_loop = g_main_loop_new(nullptr, FALSE);
    if (on_first_event) queue_on_main_thread(std::move(on_first_event));
    m_loop_state = LoopState::Running;
    if (!m_quit_requested) g_main_loop_run(m_loop);
    m_loop_state = LoopState::Ended;
    return m_exit_code;
}

void GtkPlatform::quit_event_loop(int exit_code) {
    m_exit_code = exit_code;
    m_quit_requested = true;
    if (m_loop) g_main_loop_quit(m_loop);
}

bool GtkPlatform::post(std::function<void()> task) {
    if (m_loop_state == LoopState::Ended) return false;
    queue_on_main_thread(std::move(task));
    return true;
}

void GtkPlatform::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
    if (m_loop_state == LoopState::Ended) return;
    queue_on_main_thread_after(delay, std::move(task));
}

void GtkPlatform::set_network_handler(std::function<void(bool available)> handler) {
    m_network_handler = std::move(handler);
    if (m_watching_network) return;
    m_watching_network = true;
    // The desktop's monitor (netlink, or NetworkManager where it runs) lives for the process.
    g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed),
                     &m_network_handler);
}

bool GtkPlatform::is_main_thread() { return std::this_thread::get_id() == m_main_thread.load(); }

Result<std::unique_ptr<NativeWindow>> GtkPlatform::create_window(WindowSpec window_spec) {
    if (!m_initialized) return make_error("the desktop platform is not initialised");
    auto context = m_contexts.context_for(window_spec.data_folder);
    if (!context) return context.error();
    return GtkNativeWindow::create(std::move(window_spec), std::move(context.value()));
}

std::vector<Monitor> GtkPlatform::monitors() {
    if (!m_initialized) return {};
    return list_monitors(gdk_display_get_default());
}

std::optional<std::string> GtkPlatform::user_config_dir() {
    return folder_or_nothing(g_get_user_config_dir());
}

Status GtkPlatform::show_notification(const DesktopNotification& notification) {
    return send_desktop_notification(notification);
}

std::optional<std::string> GtkPlatform::user_data_dir() {
    return folder_or_nothing(g_get_user_data_dir());
}

void GtkPlatform::set_unclaimed_scheme_handler(std::function<void(SchemeRequest, SchemeResponder)> handler) {
    m_contexts.set_unclaimed_scheme_handler(std::move(handler));
}

Status GtkPlatform::open_with_default_program(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return Ok{};
    std::string reason = error ? error->message : "no program takes the address";
    g_clear_error(&error);
    return make_error("cannot open " + uri + " with the default program: " + reason);
}

void GtkPlatform::show_message_dialog(MessageDialogSpec dialog, std::function<void(int id)> on_closed) {
    gtk::show_message_dialog(std::move(dialog), std::move(on_closed));
}

}  // namespace velko::platform::gtk
