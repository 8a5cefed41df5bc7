#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace velko::test {

class RecordingPlatform;

// Failures a test can ask a window for; each makes the named call return an error.
struct WindowFaults {
    bool current_monitor = false;
    bool no_monitor = false;  // current_monitor gives nothing
    bool outer_size = false;
    bool set_inner_size = false;
    bool set_outer_position = false;
    bool start_dragging = false;  // as a window that is not shown yet
};

// What a recording window was asked and what it holds. It outlives the window itself, so a
// test can look at it after the shell has destroyed the window; only the handlers and the event
// callback go with the window object, as a real window's do.
struct RecordedWindow {
    platform::WindowSpec window_spec;
    WindowFaults faults;
    platform::PhysicalSize inner;
    platform::PhysicalPosition position;
    // Extra pixels around the inner area in the outer size (a system frame).
    int32_t frame_width = 0;
    int32_t frame_height = 0;
    double zoom = 1.0;
    bool maximized = false, minimized = false, visible = false, destroyed = false;
    // Report each resize and move to the window's owner at once, from inside the call, as a
    // desktop that confirms them synchronously would.
    bool reports_changes = false;
    // Leave `maximized` as it is on maximize() and unmaximize(), as a window manager that has
    // not yet carried the request out; the test sets it and reports MaximizedChanged itself.
    bool maximizes_late = false;
    bool resizable = true, maximizable = true;
    std::vector<platform::Image> icons;  // as last set, from the description at first
    std::vector<std::string> log;      // calls that changed something, in order
    std::vector<std::string> scripts;  // evaluated scripts, in order
    std::vector<std::string> loads;    // addresses given to load_url, in order
};

// A window that keeps its geometry in memory and logs every call that changes something.
class RecordingWindow : public platform::NativeWindow {
public:
    RecordingWindow(RecordingPlatform& owner, std::shared_ptr<RecordedWindow> data)
        : m_owner(owner), m_data(std::move(data)) {}
    ~RecordingWindow() override;

    void show() override;
    void destroy() override;
    Result<platform::PhysicalSize> inner_size() override;
    Result<platform::PhysicalSize> outer_size() override;
    Result<platform::PhysicalPosition> outer_position() override;
    Status set_inner_size(platform::PhysicalSize size) override;
    Status set_outer_position(platform::PhysicalPosition position) override;
    Result<std::optional<platform::Monitor>> current_monitor() override;
    bool is_maximized() override { return m_data->maximized; }
    bool is_minimized() override { return m_data->minimized; }
    void maximize() override;
    void unmaximize() override;
    void minimize() override;
    bool is_resizable() override { return m_data->resizable; }
    bool is_maximizable() override { return m_data->maximizable; }
    void request_close() override;
    Status start_dragging() override;
    void set_icons(const std::vector<platform::Image>& icons) override;
    void evaluate_script(const std::string& script) override;
    bool set_zoom(double level) override;
    double zoom() override { return m_data->zoom; }
    std::string url() override { return m_data->window_spec.url; }
    void load_url(const std::string& url) override { m_data->loads.push_back(url); }

private:
    RecordingPlatform& m_owner;
    std::shared_ptr<RecordedWindow> m_data;
};

// A platform for tests of the shell, the services and the program: a real event loop over a
// task queue, windows in memory, monitors and folders as the test sets them.
class RecordingPlatform : public platform::Platform {
public:
    RecordingPlatform();

    Status init() override;
    int run_event_loop(std::function<void()> on_first_event) override;
    void quit_event_loop(int exit_code) override;
    bool post(std::function<void()> task) override;
    void run_after(std::chrono::milliseconds delay, std::function<void()> task) override;
    bool is_main_thread() override;
    void set_network_handler(std::function<void(bool available)> handler) override {
        network_handler = std::move(handler);
    }
    Result<std::unique_ptr<platform::NativeWindow>> create_window(platform::WindowSpec window_spec) override;
    std::vector<platform::Monitor> monitors() override { return m_monitors; }
    std::optional<std::string> user_config_dir() override { return config_dir; }
    std::optional<std::string> user_data_dir() override { return data_dir; }
    std::string current_executable() override { return "/opt/velko/velko-email"; }
    Status spawn_detached(const std::string& program, const std::vector<std::string>& args) override;
    void set_unclaimed_scheme_handler(std::function<void(platform::SchemeRequest, platform::SchemeResponder)> handler) override {
        unclaimed_scheme_handler = std::move(handler);
    }
    Status open_with_default_program(const std::string& uri) override;
    Status show_notification(const platform::DesktopNotification& notification) override;
    void show_message_dialog(platform::MessageDialogSpec dialog, std::function<void(int id)> on_closed) override;

    // The dialogs shown so far, oldest first, and whether each is still open.
    struct ShownDialog {
        platform::MessageDialogSpec dialog;
        std::function<void(int id)> on_closed;
        bool open = true;
    };
    std::vector<ShownDialog> dialogs() const;
    // Waits up to `limit` until at least `count` dialogs have been shown.
    bool wait_for_dialogs(size_t count, std::chrono::milliseconds limit);
    // As the user closing the dialog number `index` with the button `id` (main thread).
    void answer_dialog(size_t index, int id);

    void set_monitors(std::vector<platform::Monitor> monitors) { m_monitors = std::move(monitors); }
    // The windows created so far, oldest first (they stay here after they are destroyed).
    const std::vector<std::shared_ptr<RecordedWindow>>& windows() const { return m_windows; }
    // The newest window with this label, or null.
    RecordedWindow* window(const std::string& label) const;
    // As the user closing the window: a CloseRequested event (main thread).
    void request_close(const std::string& label);
    // The desktop reports `event` for the newest window with this label (main thread).
    void report(const std::string& label, const platform::WindowEvent& event);
    // The monitor that holds most of `rect`, or nothing.
    std::optional<platform::Monitor> monitor_for(const platform::PhysicalRect& rect) const;

    // The tasks given to run_after that have not run yet, oldest first: a test runs them when it
    // likes, as the time passing would (main thread).
    struct Timer {
        std::chrono::milliseconds delay;
        std::function<void()> task;
    };
    std::vector<Timer> timers;
    // Runs the oldest pending timer's task and drops it; false when none is pending.
    bool run_oldest_timer();
    std::function<void(bool available)> network_handler;

    std::optional<std::string> init_error;          // init fails with this text
    std::optional<std::string> create_window_error; // create_window fails with this text
    std::optional<std::string> config_dir = "/tmp/velko-recording/config";
    std::optional<std::string> data_dir = "/tmp/velko-recording/data";
    WindowFaults window_faults;  // given to every window it creates
    // The frame every window it creates gets: its outer size is the inner size and this.
    platform::PhysicalSize window_frame{0, 0};
    bool windows_report_changes = false;  // given to every window it creates
    std::vector<std::pair<std::string, std::vector<std::string>>> spawned;
    std::function<void(platform::SchemeRequest, platform::SchemeResponder)> unclaimed_scheme_handler;
    std::vector<std::string> opened;             // addresses handed to the default programs
    std::optional<std::string> open_error;       // open_with_default_program fails with this text

    // The notifications shown so far, from any thread; waits up to `limit` for the `count`-th.
    std::vector<platform::DesktopNotification> notifications_after(std::size_t count,
                                                                   std::chrono::milliseconds limit);
    std::optional<std::string> notification_error;  // show_notification fails with this text

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::optional<int> m_exit_code;
    bool m_running = false;
    bool m_ended = false;
    std::thread::id m_main_thread;
    std::vector<platform::Monitor> m_monitors;
    std::vector<std::shared_ptr<RecordedWindow>> m_windows;
    std::mutex m_notifications_mutex;
    std::condition_variable m_notification_shown;
    std::vector<platform::DesktopNotification> m_notifications;
    mutable std::mutex m_dialogs_mutex;
    std::condition_variable m_dialog_shown;
    std::vector<ShownDialog> m_dialogs;
};

// A 1920x1080 monitor at the origin with a 40-pixel panel at the bottom.
platform::Monitor full_hd_monitor(double scale = 1.0);

}  // namespace velko::test
