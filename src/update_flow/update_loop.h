#pragma once

#include <chrono>
#include <functional>

#include "shell/app.h"

namespace velko::update_flow {

using UpdateCheck = std::function<void(shell::ApplicationHandle app)>;
using Pause = std::function<void(std::chrono::seconds)>;

// The update thread's body: a silent check at once, and another one the check interval after
// each check has ended, for the life of the process. A panic in a check ends the thread.
[[noreturn]] void update_check_loop(shell::ApplicationHandle app);

// The same with the check and the pause given, for tests.
[[noreturn]] void update_check_loop(shell::ApplicationHandle app, const UpdateCheck& check, const Pause& pause);

}  // namespace velko::update_flow
