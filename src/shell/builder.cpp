/*
 * Gathers services, listeners, the set-up hook and the invoke key in a ShellBuilder, which
 * run_shell then consumes. run_shell initialises the platform, moves the listeners and key into a
 * shared AppCore, installs the answer for unclaimed scheme requests, and starts the core services
 * before the builder's. It then runs the event loop, which calls the set-up hook. After the loop
 * it gives the exit event to the started services, restarts if asked, and ends the process.
 */
#include "shell/builder.h"

#include <algorithm>

#include "base/panic.h"
#include "shell/bridge_request.h"
#include "shell/core_services.h"
#include "shell/process.h"

namespace velko::shell {

ShellBuilder new_shell_builder() {
    ShellBuilder builder;
    // A no-op default, so run_shell can call the hook without checking for an empty function.
    builder.setup = [](const ApplicationHandle&) -> Status { return Ok{}; };
    builder.invoke_key = make_invoke_key();
    return builder;
}

void add_service(ShellBuilder& builder, std::unique_ptr<Service> service) {
    // Adding "fs" twice keeps only the second service, now at the end of the list.
    std::erase_if(builder.services, [&](const auto& s) { return s->name() == service->name(); });
    builder.services.push_back(std::move(service));
}

void set_setup_handler(ShellBuilder& builder, SetupHandler setup) { builder.setup = std::move(setup); }

void add_window_event_listener(ShellBuilder& builder, WindowEventListener listener) {
    builder.window_listeners.push_back(std::move(listener));
}

void add_menu_event_listener(ShellBuilder& builder, MenuEventListener listener) {
    builder.menu_listeners.push_back(std::move(listener));
}

namespace {

// Each service joins the core's list only after its start succeeded. On the first failure the rest
// are never started and are destroyed with `services`, so only started services later get on_exit.
Status start_services(const ApplicationHandle& app, std::vector<std::unique_ptr<Service>> services) {
    for (auto& service : services) {
        Status started = service->start(app, app.service_settings(service->name()));
        if (!started) {
            return make_error("failed to start the service \"" + service->name() + "\": " +
                              started.error().message);
        }
        app.core().services.push_back(std::move(service));
    }
    return Ok{};
}

}  // namespace

Error run_shell(ShellBuilder builder, ApplicationContext context, platform::Platform& platform) {
    if (Status ready = platform.init(); !ready) return ready.error();
    auto core = std::make_shared<AppCore>(platform, std::move(context));
    core->args = program_arguments();
    core->window_listeners = std::move(builder.window_listeners);
    core->menu_listeners = std::move(builder.menu_listeners);
    // An empty key from the builder leaves whatever key AppCore was constructed with.
    if (!builder.invoke_key.empty()) core->invoke_key = std::move(builder.invoke_key);
    ApplicationHandle app(core);
    platform.set_unclaimed_scheme_handler([](platform::SchemeRequest request, platform::SchemeResponder respond) {
        respond(unclaimed_request_answer(request.method));
    });
    // The core services start before the builder's; a failure in either returns before the event
    // loop runs.
    if (Status started = start_services(app, new_core_services()); !started) return started.error();
    if (Status started = start_services(app, std::move(builder.services)); !started) return started.error();

    SetupHandler setup = std::move(builder.setup);
    // `app` and `setup` are captured by copy, so they outlive this frame's locals for as long as
    // the loop keeps the callback.
    int code = platform.run_event_loop([app, setup] {
        run_guarded([&] {
            Status done = setup(app);
            if (!done) {
                panic("Failed to setup app: error encountered during setup hook: " + done.error().message);
            }
        });
    });
    for (const auto& service : core->services) service->on_exit(app);
    if (core->restart_after_loop) restart_now(app);
    // The normal path ends the process here, so run_shell returns only through the error returns
    // above.
    exit_process(code);
}

}  // namespace velko::shell
