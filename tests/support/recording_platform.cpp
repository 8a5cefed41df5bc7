#include "support/recording_platform.h"

#include <cmath>

#include "base/panic.h"
#include "base/text.h"

namespace velko::test {

using platform::PhysicalPosition;
using platform::PhysicalRect;
using platform::PhysicalSize;

platform::Monitor full_hd_monitor(double scale) {
    return platform::Monitor{.name = "screen-0",
                             .geometry = {{0, 0}, {1920, 1080}},
                             .work_area = {{0, 0}, {1920, 1040}},
                             .scale_factor = scale};
}

namespace {

int64_t overlap(const PhysicalRect& a, const PhysicalRect& b) {
    int64_t w = std::min<int64_t>(a.position.x + a.size.width, b.position.x + b.size.width) -
                std::max(a.position.x, b.position.x);
    int64_t h = std::min<int64_t>(a.position.y + a.size.height, b.position.y + b.size.height) -
                std::max(a.position.y, b.position.y);
    return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

// ---- window ----

RecordingWindow::~RecordingWindow() {
    // Whatever the handlers hold goes now, even from inside one of their calls.
    m_data->window_spec.handlers = {};
    m_data->window_spec.on_event = nullptr;
}

void RecordingWindow::show() {
    m_data->visible = true;
    m_data->log.push_back("show");
}

void RecordingWindow::destroy() {
    if (m_data->destroyed) return;
    m_data->destroyed = true;
    m_data->visible = false;
    m_data->log.push_back("destroy");
    if (m_data->window_spec.on_event) m_data->window_spec.on_event({platform::WindowEventKind::Destroyed});
}

Result<PhysicalSize> RecordingWindow::inner_size() { return m_data->inner; }

Result<PhysicalSize> RecordingWindow::outer_size() {
    if (m_data->faults.outer_size) return make_error("outer size unavailable");
    return PhysicalSize{m_data->inner.width + m_data->frame_width, m_data->inner.height + m_data->frame_height};
}

Result<PhysicalPosition> RecordingWindow::outer_position() { return m_data->position; }

Status RecordingWindow::set_inner_size(PhysicalSize size) {
    if (m_data->faults.set_inner_size) return make_error("resize refused");
    m_data->inner = size;
    m_data->log.push_back("set_inner_size " + std::to_string(size.width) + "x" + std::to_string(size.height));
    if (m_data->reports_changes && m_data->window_spec.on_event) {
        m_data->window_spec.on_event({.kind = platform::WindowEventKind::Resized, .size = size});
    }
    return Ok{};
}

Status RecordingWindow::set_outer_position(PhysicalPosition position) {
    if (m_data->faults.set_outer_position) return make_error("move refused");
    m_data->position = position;
    m_data->log.push_back("set_outer_position " + std::to_string(position.x) + "," + std::to_string(position.y));
    if (m_data->reports_changes && m_data->window_spec.on_event) {
        m_data->window_spec.on_event({.kind = platform::WindowEventKind::Moved, .position = position});
    }
    return Ok{};
}

Result<std::optional<platform::Monitor>> RecordingWindow::current_monitor() {
    if (m_data->faults.current_monitor) return make_error("monitor unavailable");
    if (m_data->faults.no_monitor) return std::optional<platform::Monitor>();
    Result<PhysicalSize> outer = outer_size();
    if (!outer) return outer.error();
    return m_owner.monitor_for({m_data->position, *outer});
}

void RecordingWindow::maximize() {
    if (!m_data->maximizes_late) m_data->maximized = true;
    m_data->log.push_back("maximize");
}

void RecordingWindow::unmaximize() {
    if (!m_data->maximizes_late) m_data->maximized = false;
    m_data->log.push_back("unmaximize");
}
void RecordingWindow::minimize() { m_data->minimized = true; m_data->log.push_back("minimize"); }

Status RecordingWindow::start_dragging() {
    if (m_data->faults.start_dragging) return make_error("the window is not shown, so it cannot be dragged");
    m_data->log.push_back("start_dragging");
    return Ok{};
}

void RecordingWindow::request_close() {
    m_data->log.push_back("request_close");
    if (!m_data->destroyed && m_data->window_spec.on_event) {
        m_data->window_spec.on_event({platform::WindowEventKind::CloseRequested});
    }
}

void RecordingWindow::set_icons(const std::vector<platform::Image>& icons) {
    std::string entry = "set_icons";
    for (const platform::Image& icon : icons) entry += " " + std::to_string(icon.width) + "x" + std::to_string(icon.height);
    m_data->log.push_back(entry);
    m_data->icons = icons;
}

void RecordingWindow::evaluate_script(const std::string& script) { m_data->scripts.push_back(script); }

bool RecordingWindow::set_zoom(double level) {
    // As the real web view: only a positive finite level is taken.
    if (!(std::isfinite(level) && level > 0)) {
        m_data->log.push_back("set_zoom refused");
        return false;
    }
    m_data->zoom = level;
    m_data->log.push_back("set_zoom " + format_float(level));
    return true;
}

// ---- platform ----

RecordingPlatform::RecordingPlatform() : m_monitors{full_hd_monitor()} {}

Status RecordingPlatform::init() {
    if (init_error) return make_error(*init_error);
    return Ok{};
}

int RecordingPlatform::run_event_loop(std::function<void()> on_first_event) {
    {
        std::lock_guard lock(m_mutex);
        m_main_thread = std::this_thread::get_id();
        m_running = true;
        m_tasks.push_front(std::move(on_first_event));
    }
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return !m_tasks.empty() || m_exit_code; });
            if (m_exit_code && m_tasks.empty()) break;
            if (m_exit_code) {
                // Requests still queued when the loop ends are dropped, as a real loop does.
                m_tasks.clear();
                break;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        run_guarded(task);
    }
    std::lock_guard lock(m_mutex);
    m_running = false;
    m_ended = true;
    return *m_exit_code;
}

void RecordingPlatform::quit_event_loop(int exit_code) {
    std::lock_guard lock(m_mutex);
    if (!m_exit_code) m_exit_code = exit_code;
    m_wake.notify_all();
}

void RecordingPlatform::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
    timers.push_back({delay, std::move(task)});
}

bool RecordingPlatform::run_oldest_timer() {
    if (timers.empty()) return false;
    std::function<void()> task = std::move(timers.front().task);
    timers.erase(timers.begin());
    task();
    return true;
}

bool RecordingPlatform::post(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    if (m_ended || m_exit_code) return false;
    m_tasks.push_back(std::move(task));
    m_wake.notify_all();
    return true;
}

bool RecordingPlatform::is_main_thread() {
    std::lock_guard lock(m_mutex);
    return m_running && std::this_thread::get_id() == m_main_thread;
}

Result<std::unique_ptr<platform::NativeWindow>> RecordingPlatform::create_window(platform::WindowSpec window_spec) {
    if (create_window_error) return make_error(*create_window_error);
    auto data = std::make_shared<RecordedWindow>();
    data->faults = window_faults;
    data->frame_width = window_frame.width;
    data->frame_height = window_frame.height;
    data->reports_changes = windows_report_changes;
    // A new window comes on the first monitor, as the desktop's window manager would put it.
    std::optional<platform::Monitor> primary =
        m_monitors.empty() ? std::nullopt : std::optional<platform::Monitor>(m_monitors.front());
    double scale = primary ? primary->scale_factor : 1.0;
    data->inner = {static_cast<int32_t>(std::lround(window_spec.inner_size.width * scale)),
                   static_cast<int32_t>(std::lround(window_spec.inner_size.height * scale))};
    if (primary) data->position = primary->work_area.position;
    data->icons = window_spec.icons;
    data->window_spec = std::move(window_spec);
    m_windows.push_back(data);
    return std::unique_ptr<platform::NativeWindow>(std::make_unique<RecordingWindow>(*this, data));
}

Status RecordingPlatform::open_with_default_program(const std::string& uri) {
    opened.push_back(uri);
    if (open_error) return make_error(*open_error);
    return Ok{};
}

Status RecordingPlatform::spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    spawned.emplace_back(program, args);
    return Ok{};
}

Status RecordingPlatform::show_notification(const platform::DesktopNotification& notification) {
    std::lock_guard lock(m_notifications_mutex);
    if (notification_error) return make_error(*notification_error);
    m_notifications.push_back(notification);
    m_notification_shown.notify_all();
    return Ok{};
}

std::vector<platform::DesktopNotification> RecordingPlatform::notifications_after(
    std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_notifications_mutex);
    m_notification_shown.wait_for(lock, limit, [&] { return m_notifications.size() >= count; });
    return m_notifications;
}

void RecordingPlatform::show_message_dialog(platform::MessageDialogSpec dialog,
                                            std::function<void(int id)> on_closed) {
    std::lock_guard lock(m_dialogs_mutex);
    m_dialogs.push_back({std::move(dialog), std::move(on_closed), true});
    m_dialog_shown.notify_all();
}

std::vector<RecordingPlatform::ShownDialog> RecordingPlatform::dialogs() const {
    std::lock_guard lock(m_dialogs_mutex);
    return m_dialogs;
}

bool RecordingPlatform::wait_for_dialogs(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_dialogs_mutex);
    return m_dialog_shown.wait_for(lock, limit, [&] { return m_dialogs.size() >= count; });
}

void RecordingPlatform::answer_dialog(size_t index, int id) {
    std::function<void(int)> on_closed;
    {
        std::lock_guard lock(m_dialogs_mutex);
        ShownDialog& shown = m_dialogs.at(index);
        if (!shown.open) panic("the dialog was answered already");
        shown.open = false;
        on_closed = std::move(shown.on_closed);
    }
    if (on_closed) on_closed(id);
}

RecordedWindow* RecordingPlatform::window(const std::string& label) const {
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
        if ((*it)->window_spec.label == label) return it->get();
    }
    return nullptr;
}

void RecordingPlatform::request_close(const std::string& label) {
    RecordedWindow* data = window(label);
    if (data && !data->destroyed && data->window_spec.on_event) {
        data->window_spec.on_event({platform::WindowEventKind::CloseRequested});
    }
}

void RecordingPlatform::report(const std::string& label, const platform::WindowEvent& event) {
    RecordedWindow* data = window(label);
    if (data && !data->destroyed && data->window_spec.on_event) data->window_spec.on_event(event);
}

std::optional<platform::Monitor> RecordingPlatform::monitor_for(const PhysicalRect& rect) const {
    std::optional<platform::Monitor> best;
    int64_t best_overlap = 0;
    for (const platform::Monitor& monitor : m_monitors) {
        int64_t shared = overlap(rect, monitor.geometry);
        if (shared > best_overlap) {
            best_overlap = shared;
            best = monitor;
        }
    }
    return best;
}

}  // namespace velko::test
