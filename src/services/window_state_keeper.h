#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "base/guarded.h"
#include "services/services.h"
#include "services/window_state_file.h"
#include "shell/service.h"

namespace velko::services {

// A lock that its holder may also try: try_lock from any thread, the holder's own included,
// fails while the lock is held (a std::mutex leaves that undefined).
class TryableLock {
public:
    void lock();
    bool try_lock();
    void unlock();

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
};

// The window-state keeper: reads ".window-state.json" from the configuration folder when the
// shell starts it, puts each window back as its record says while the window is created (before
// it is shown), follows the window's moves and resizes in memory, and writes the file only when
// the event loop has ended normally. Every failure is silent: a missing or damaged file gives no
// records, a failed restore leaves the window partly restored, a failed save loses that run's
// changes.
//
// Locks: the restoring lock is held while a record is put on a window, and a move or resize
// reported meanwhile is the restore's own doing, not the user's, so the listener only tries it
// and skips the event when it is taken. Order: the restoring lock before the table's.
class WindowStateKeeper : public shell::Service {
public:
    explicit WindowStateKeeper(WindowStateOptions options) : m_options(options) {}

    const std::string& name() const override { return m_name; }
    const WindowStateOptions& options() const { return m_options; }
    Status start(const shell::ApplicationHandle& app, const nlohmann::ordered_json* settings) override;
    void on_window_created(const shell::ApplicationHandle& app, shell::Window& window) override;
    void on_window_event(const shell::ApplicationHandle& app, const std::string& label,
                         const platform::WindowEvent& event) override;
    void on_exit(const shell::ApplicationHandle& app) override;

    // The records as they are now.
    WindowStates records();
    // Writes the file from the records, refreshing those of windows that still exist; nothing
    // is written when a refresh or the folder fails.
    Status save(const shell::ApplicationHandle& app);

private:
    void attach(shell::Window& window);

    std::string m_name = "window-state";
    WindowStateOptions m_options;
    TryableLock m_restoring;
    Guarded<WindowStates> m_table;
    // Labels of the windows the keeper follows, on the main thread only.
    std::set<std::string> m_attached;
};

}  // namespace velko::services
