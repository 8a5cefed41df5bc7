#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/platform.h"
#include "shell/app.h"
#include "shell/context.h"
#include "shell/service.h"

namespace velko::shell {

using SetupHandler = std::function<Status(const ApplicationHandle& app)>;

// What the shell is built from, besides the application context.
struct ShellBuilder {
    std::vector<std::unique_ptr<Service>> services;
    SetupHandler setup;
    std::vector<WindowEventListener> window_listeners;
    std::vector<MenuEventListener> menu_listeners;
    // Made once, with the builder; the shell built from it keeps it for the whole run.
    std::string invoke_key;
};

// A builder with no services and no listeners, whose set-up does nothing, and the run's new
// invoke key.
ShellBuilder new_shell_builder();
// Appends `service`; one of the same name already in the list is removed first.
void add_service(ShellBuilder& builder, std::unique_ptr<Service> service);
void set_setup_handler(ShellBuilder& builder, SetupHandler setup);
void add_window_event_listener(ShellBuilder& builder, WindowEventListener listener);
void add_menu_event_listener(ShellBuilder& builder, MenuEventListener listener);

// Builds the shell on `platform` and runs its event loop on the calling thread, which becomes
// the main thread. The set-up runs once at the loop's first event; an error from it is a panic.
// When the loop ends the services get the exit event and the process ends with the loop's exit
// code. Comes back only when the shell cannot be built, with the reason.
Error run_shell(ShellBuilder builder, ApplicationContext context, platform::Platform& platform);

}  // namespace velko::shell
