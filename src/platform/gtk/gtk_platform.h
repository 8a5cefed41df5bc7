#pragma once

#include <glib.h>

#include <atomic>
#include <thread>

#include "platform/gtk/web_contexts.h"
#include "platform/platform.h"

namespace velko::platform::gtk {

// The desktop platform on GTK 3 and WebKitGTK 4.1. The event loop is a GMainLoop on GLib's
// default main context, which GTK and WebKit dispatch on.
class GtkPlatform final : public Platform {
public:
    GtkPlatform();
    ~GtkPlatform() override;
    GtkPlatform(const GtkPlatform&) = delete;
    GtkPlatform& operator=(const GtkPlatform&) = delete;

    Status init() override;
    int run_event_loop(std::function<void()> on_first_event) override;
    void quit_event_loop(int exit_code) override;
    bool post(std::function<void()> task) override;
    void run_after(std::chrono::milliseconds delay, std::function<void()> task) override;
    bool is_main_thread() override;
    void set_network_handler(std::function<void(bool available)> handler) override;

    Result<std::unique_ptr<NativeWindow>> create_window(WindowSpec window_spec) override;
    std::vector<Monitor> monitors() override;

    std::optional<std::string> user_config_dir() override;
    std::optional<std::string> user_data_dir() override;

    void set_unclaimed_scheme_handler(std::function<void(SchemeRequest, SchemeResponder)> handler) override;
    Status open_with_default_program(const std::string& uri) override;

    Status show_notification(const DesktopNotification& notification) override;
    void show_message_dialog(MessageDialogSpec dialog, std::function<void(int id)> on_closed) override;

private:
    enum class LoopState { NotStarted, Running, Ended };

    bool m_initialized = false;
    GMainLoop* m_loop = nullptr;
    std::atomic<LoopState> m_loop_state{LoopState::NotStarted};
    std::atomic<std::thread::id> m_main_thread;
    bool m_quit_requested = false;
    int m_exit_code = 0;
    WebContexts m_contexts;
    std::function<void(bool available)> m_network_handler;
    bool m_watching_network = false;
};

}  // namespace velko::platform::gtk
