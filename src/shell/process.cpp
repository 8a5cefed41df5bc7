#include "shell/process.h"

#include <unistd.h>

#include <cstdio>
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
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

void clean_up_shell(const ApplicationHandle& app) {
    AppCore& core = app.core();
    if (core.cleaned_up.exchange(true)) return;
    std::map<std::string, std::shared_ptr<platform::NativeWindow>> windows;
    {
        std::lock_guard lock(core.windows_mutex);
        windows.swap(core.windows);
    }
    for (auto& [label, native] : windows) native->destroy();
}

void restart_now(const ApplicationHandle& app) {
    clean_up_shell(app);
    platform::Platform& platform = app.platform();
    // A failed start of the new process leaves nothing to do but end this one all the same.
    (void)platform.spawn_detached(platform.current_executable(), app.args());
    exit_process(0);
}

void restart_program(const ApplicationHandle& app) {
    platform::Platform& platform = app.platform();
    if (platform.is_main_thread()) restart_now(app);
    app.core().restart_after_loop = true;
    if (!platform.post([&platform] { platform.quit_event_loop(0); })) {
        // The loop has already ended; the main thread is on its way out.
    }
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace velko::shell
