#pragma once

#include "shell/app.h"

namespace velko::update {

// The update thread's body: a silent check, a pause of the check interval after it ends, and
// again, for the life of the process.
[[noreturn]] void update_check_loop(shell::ApplicationHandle app);

}  // namespace velko::update
