#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/threads.h"
#include "platform/platform.h"
#include "shell/builder.h"
#include "shell/context.h"
#include "window/main_window.h"

namespace velko::main {

inline constexpr size_t CONTEXT_STACK_SIZE = 8 * 1024 * 1024;
inline constexpr int EXIT_FATAL = 101;

using ContextThreadStarter = std::function<Result<JoinableThread<shell::ApplicationContext>>(
    std::string name, size_t stack_size, std::function<shell::ApplicationContext()> body)>;

// What start-up takes from outside. The defaults are the real ones; tests put a failure into
// each place (a thread that cannot start, a context that panics, a platform that fails) and keep
// the set-up from starting an update thread that would outlive them.
struct StartupDeps {
    platform::Platform* platform = nullptr;
    std::function<shell::ApplicationContext()> build_context;
    ContextThreadStarter start_context_thread;
    window::UpdateThreadStart start_update_thread;
};

StartupDeps default_startup_deps(platform::Platform& platform);

// The shell's builder with the five services, the set-up (which starts the update thread through
// `start_update_thread`) and the two listeners.
shell::ShellBuilder assemble_builder(window::UpdateThreadStart start_update_thread);

// Start-up: assembles the builder, builds the context on a thread of its own and hands the
// main thread to the shell's event loop. Does not return: the process ends from inside the
// loop, and every start-up failure is fatal.
[[noreturn]] void app_main(const StartupDeps& deps);

}  // namespace velko::main
