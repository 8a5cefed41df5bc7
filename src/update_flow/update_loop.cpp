#include "update_flow/update_loop.h"

#include <thread>

#include "base/task_pool.h"
#include "update_flow/update_check.h"

namespace velko::update_flow {

void update_check_loop(shell::ApplicationHandle app) {
    update_check_loop(
        std::move(app), [](shell::ApplicationHandle handle) { check_for_updates(std::move(handle), false); },
        [](std::chrono::seconds pause) { std::this_thread::sleep_for(pause); });
}

void update_check_loop(shell::ApplicationHandle app, const UpdateCheck& check, const Pause& pause) {
    for (;;) {
        shell::ApplicationHandle handle = shell::clone_app_handle(app);
        // The check runs to its end on this thread; the pause counts from that end.
        run_task_to_completion<void>([&] { check(std::move(handle)); });
        pause(app.context().config.program.update_check_interval);
    }
}

}  // namespace velko::update_flow
