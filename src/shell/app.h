#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "base/result.h"
#include "platform/platform.h"
#include "shell/context.h"
#include "shell/invoke_key.h"
#include "shell/service.h"
#include "shell/state_store.h"

namespace velko::shell {

struct MenuEvent {
    std::string id;
};

class ApplicationHandle;
using WindowEventListener =
    std::function<void(const ApplicationHandle&, const std::string& label, const platform::WindowEvent&)>;
using MenuEventListener = std::function<void(const ApplicationHandle&, const MenuEvent&)>;

// What the running shell holds. Shared by every ApplicationHandle.
struct AppCore {
    AppCore(platform::Platform& platform_, ApplicationContext context_)
        : platform(platform_), context(std::move(context_)) {}

    platform::Platform& platform;
    const ApplicationContext context;
    // The page bridge checks every call under this lock, around the grant it reads.
    Guarded<const PageGrant*> permissions{&context.grant};
    // The run's invoke key, which the bridge's page script carries in every call.
    std::string invoke_key = make_invoke_key();
    StateStore states;
    std::vector<std::string> args;
    // The shell's core services first, then the builder's, each in the order it was started.
    std::vector<std::unique_ptr<Service>> services;
    std::vector<WindowEventListener> window_listeners;
    std::vector<MenuEventListener> menu_listeners;

    // Windows by label; touched on the main thread only, but read under the mutex so that
    // find_window may be asked from any thread.
    mutable std::mutex windows_mutex;
    std::map<std::string, std::shared_ptr<platform::NativeWindow>> windows;

    // Set when a restart was asked for from another thread: once the loop ends, the shell
    // cleans up and starts the program again instead of exiting.
    std::atomic<bool> restart_after_loop{false};
    std::atomic<bool> cleaned_up{false};
};

// The shared, reference-counted handle to the running program. Every thread and task the
// program starts holds one of its own (clone_app_handle), so the program lasts while they run;
// functions borrow the caller's. What the program itself keeps (its windows' handlers) holds an
// AppRef instead.
class ApplicationHandle {
public:
    explicit ApplicationHandle(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}

    AppCore& core() const { return *m_core; }
    platform::Platform& platform() const { return m_core->platform; }
    const ApplicationContext& context() const { return m_core->context; }
    const PackageInfo& package_info() const { return m_core->context.package_info; }
    const std::vector<std::string>& args() const { return m_core->args; }

    template <typename T, typename... Args>
    bool register_state(Args&&... args) const {
        return m_core->states.register_state<T>(std::forward<Args>(args)...);
    }
    template <typename T>
    T& get_state(std::source_location where = std::source_location::current()) const {
        return m_core->states.get_state<T>(where);
    }

    // The section of the built-in configuration that belongs to the named service.
    const nlohmann::ordered_json* service_settings(const std::string& name) const;

private:
    friend class AppRef;
    std::shared_ptr<AppCore> m_core;
};

// The handle a thread or task takes for itself when it starts.
inline ApplicationHandle clone_app_handle(const ApplicationHandle& app) { return app; }

// A reference to the running program that does not keep it alive, held by the handlers of its
// windows. The core owns the windows and the clean-up destroys them before the core goes; a
// handle in their handlers would keep the core, and so the windows, for ever.
class AppRef {
public:
    explicit AppRef(const ApplicationHandle& app) : m_core(app.m_core) {}

    // A handle for one call of a handler, kept by the caller for the length of the call: the
    // handler may destroy the window that holds it (a restart does) and go on using the
    // program. Nothing once the core is going away.
    std::optional<ApplicationHandle> lend() const {
        std::shared_ptr<AppCore> core = m_core.lock();
        if (!core) return std::nullopt;
        return ApplicationHandle(std::move(core));
    }

private:
    std::weak_ptr<AppCore> m_core;
};

// The per-user folders named after the identifier: configuration (zoom file, window state) and
// local data (the web view's profile). An error when the user's folder is unknown.
Result<std::string> get_app_config_folder(const ApplicationHandle& app);
Result<std::string> get_app_local_data_folder(const ApplicationHandle& app);

// Runs `task` on the main thread: at once when called there, else queued through the event loop
// (the caller does not wait). An error when the loop no longer runs.
Status post_to_event_loop(const ApplicationHandle& app, std::function<void()> task);

}  // namespace velko::shell
