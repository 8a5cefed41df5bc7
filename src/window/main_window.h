#pragma once

#include <functional>
#include <string>

#include "base/result.h"
#include "platform/platform.h"
#include "shell/app.h"
#include "shell/builder.h"
#include "shell/window.h"
#include "update_flow/window_label.h"

namespace velko::window {

using update_flow::MAIN_WINDOW_LABEL;
inline constexpr const char* MAIN_WINDOW_TITLE = "Velko Email";
inline constexpr platform::LogicalSize MAIN_WINDOW_SIZE{1372, 848};
inline constexpr platform::LogicalSize MAIN_WINDOW_MIN_SIZE{380, 500};
inline constexpr size_t UPDATE_THREAD_STACK_SIZE = 2 * 1024 * 1024;

// Starts the update thread for `app`. The set-up calls it once, on the main thread; tests give
// one that starts nothing or a thread they join.
using UpdateThreadStart = std::function<void(const shell::ApplicationHandle& app)>;

// The program's: a detached thread with UPDATE_THREAD_STACK_SIZE of stack that runs the update
// check loop for the life of the process. A thread that cannot be started is a panic.
void start_detached_update_thread(const shell::ApplicationHandle& app);

// The shell's set-up: registers the update states and the zoom level, starts the update
// thread through `start_update_thread`, creates window "main" on the sign-in page with its page
// scripts and handlers, applies the saved zoom and keeps the window inside its monitor's work
// area. Runs once, on the main thread, before any window exists. An error ends the program.
Status setup_main_window(const shell::ApplicationHandle& app, const UpdateThreadStart& start_update_thread);

// setup_main_window as the shell's set-up handler, with `start_update_thread` bound.
shell::SetupHandler main_window_setup(UpdateThreadStart start_update_thread);

// "window.velkoDesktop=" followed by the version as a quoted script literal.
std::string desktop_version_script(const std::string& version_text);

// Shrinks the window to its monitor's work area and centres it when its outer size exceeds the
// work area; leaves it alone otherwise, or when it is on no monitor.
Status fit_into_work_area(const shell::Window& window);

}  // namespace velko::window
