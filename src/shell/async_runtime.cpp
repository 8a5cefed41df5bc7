#include "shell/async_runtime.h"

#include <memory>
#include <mutex>

#include "base/task_pool.h"

namespace velko::shell {
namespace {

constexpr size_t WORKER_COUNT = 4;
constexpr size_t WORKER_STACK_SIZE = 2 * 1024 * 1024;

}  // namespace

Status start_task(std::function<void()> task) {
    static std::mutex mutex;
    // Never destroyed: the process ends with _exit, and a worker may be blocked for good (a
    // restart that waits for the event loop to end) when it does.
    static TaskPool* pool = nullptr;
    {
        std::lock_guard lock(mutex);
        if (pool == nullptr) {
            Result<std::unique_ptr<TaskPool>> started = TaskPool::start("velko-worker", WORKER_COUNT,
                                                                        WORKER_STACK_SIZE);
            if (!started) return started.error();
            pool = started->release();
        }
    }
    pool->start_task(std::move(task));
    return Ok{};
}

}  // namespace velko::shell
