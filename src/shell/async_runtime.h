#pragma once

#include <functional>

#include "base/result.h"

namespace velko::shell {

// The async runtime's worker threads, started on first use and kept for the life of the
// process. Queues `task` and returns at once (any thread); the caller keeps no handle and never
// learns how the task ended. A panic ends only that task. An error when no worker could start.
Status start_task(std::function<void()> task);

}  // namespace velko::shell
