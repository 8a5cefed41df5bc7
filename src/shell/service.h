#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "platform/platform.h"
#include "shell/command.h"

namespace velko::shell {

class ApplicationHandle;
class Window;

// A service adds a capability to the shell: its own page scripts, hooks on window creation and
// on exit. The shell starts the services in the order they were added, on the main thread,
// before the event loop runs; every hook runs on the main thread.
class Service {
public:
    virtual ~Service() = default;

    virtual const std::string& name() const = 0;

    // `settings` is the service's section of the built-in configuration, or null when it has
    // none. An error stops the shell from being built.
    virtual Status start(const ApplicationHandle& app, const nlohmann::ordered_json* settings) = 0;

    // A page command addressed to this service ("plugin:<name>|<command>"), already admitted by
    // the grant. Returns false, without touching `responder`, when the service has no such
    // command; otherwise the service answers through `responder` exactly once, now or later and
    // from any thread.
    virtual bool handle_command(const ApplicationHandle&, const CommandCall&, const Responder&) { return false; }

    // Scripts this service adds to every page, run before the window's own.
    virtual std::vector<std::string> page_scripts() const { return {}; }

    // A window was created and is not shown yet.
    virtual void on_window_created(const ApplicationHandle&, Window&) {}

    // An event of any window, after the window-event listeners saw it.
    virtual void on_window_event(const ApplicationHandle&, const std::string& /*label*/,
                                 const platform::WindowEvent&) {}

    // The event loop has ended normally; the process exits next.
    virtual void on_exit(const ApplicationHandle&) {}
};

}  // namespace velko::shell
