#include "main/startup.h"

#include <cstdio>

#include "base/panic.h"
#include "config/app_context.h"
#include "services/services.h"
#include "services/updater/updater_service.h"
#include "shell/process.h"
#include "window/main_window.h"
#include "window/menu_events.h"

namespace velko::main {

namespace {

shell::ApplicationContext build_app_context() { return config::app_context(); }

}  // namespace

StartupDeps default_startup_deps(platform::Platform& platform) {
    return StartupDeps{
        .platform = &platform,
        .build_context = build_app_context,
        .start_context_thread = [](std::string name, size_t stack_size,
                                   std::function<shell::ApplicationContext()> body) {
            return start_thread_with_result<shell::ApplicationContext>(std::move(name), stack_size, std::move(body));
        },
        .start_update_thread = window::start_detached_update_thread,
    };
}

shell::ShellBuilder assemble_builder(window::UpdateThreadStart start_update_thread) {
    shell::ShellBuilder builder = shell::new_shell_builder();
    shell::add_service(builder, updater::new_updater_service());
    shell::add_service(builder, services::new_dialog_service());
    shell::add_service(builder, services::new_opener_service({.open_links_on_click = true}));
    shell::add_service(builder, services::new_notification_service());
    services::WindowStateOptions window_state;
    window_state.kept_properties = services::KEEP_SIZE | services::KEEP_POSITION | services::KEEP_MAXIMIZED;
    shell::add_service(builder, services::new_window_state_service(window_state));
    shell::set_setup_handler(builder, window::main_window_setup(std::move(start_update_thread)));
    // The program has nothing to do on window events; the services still see them.
    shell::add_window_event_listener(builder, [](const shell::ApplicationHandle&, const std::string&,
                                                 const platform::WindowEvent&) {});
    shell::add_menu_event_listener(builder, window::menu_event_callback);
    return builder;
}

void app_main(const StartupDeps& deps) {
    shell::ShellBuilder builder = assemble_builder(deps.start_update_thread);

    Result<JoinableThread<shell::ApplicationContext>> thread =
        deps.start_context_thread("app-context-creator", CONTEXT_STACK_SIZE, deps.build_context);
    if (!thread) panic("unable to create thread with 8MiB stack: " + thread.error().message);
    std::optional<shell::ApplicationContext> context = thread->join();
    if (!context) {
        std::fputs("the application context panicked while it was being created\n", stderr);
        shell::exit_process(EXIT_FATAL);
    }

    Error error = shell::run_shell(std::move(builder), std::move(*context), *deps.platform);
    panic("error while running Velko Email: " + error.message);
}

}  // namespace velko::main
