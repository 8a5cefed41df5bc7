#include "shell/process.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <thread>

namespace velko::shell {

namespace {
std::vector<std::string> g_arguments;
}

void record_program_arguments(int argc, char** argv) {
    g_arguments.assign(argv, argv + argc);
}

const std::vector<std::string>& program_arguments() { return g_arguments; }

void exit_process(int code) {
    platform::remove_process_files();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

void clean_up_shell(const ApplicationHandle& app) {
    AppCore& core = app.core();
    if (core.cleaned_up.exchange(true)) return;
    auto windows = std::make_shared<std::map<std::string, std::shared_ptr<platform::NativeWindow>>>();
    {
        std::lock_guard lock(core.windows_mutex);
        windows->swap(core.windows);
    }
    auto destroy = [windows] {
        for (const auto& [label, native] : *windows) native->destroy();
    };
    // Windows are the main thread's: from another thread the request goes through the event
    // loop and is not waited for. Once the loop has ended, nobody else touches them.
    if (!post_to_event_loop(app, destroy)) destroy();
}

void restart_now(const ApplicationHandle& app) {
    clean_up_shell(app);
    platform::Platform& platform = app.platform();
    // A failed start of the new process leaves nothing to do but end this one all the same.
    std::string executable = platform.current_executable();
    if (!executable.empty()) (void)platform.spawn_detached(executable, app.args());
    exit_process(0);
}

void restart_program(const ApplicationHandle& app) {
    platform::Platform& platform = app.platform();
    if (platform.is_main_thread()) restart_now(app);
    app.core().restart_after_loop = true;
    // The code only marks the request inside the shell; the process ends with 0 all the same.
    if (!platform.post([&platform] { platform.quit_event_loop(RESTART_REQUEST_CODE); })) {
        // The loop has already ended, so nothing else will start the program again.
        restart_now(app);
    }
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace velko::shell
