#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/threads.h"

namespace velko {

// What a task with a result leaves for whoever waits for it.
template <typename T>
struct TaskState {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<T> value;
};

// The handle of a task started with start_task_with_result. Dropping it leaves the task running.
template <typename T>
class Task {
public:
    explicit Task(std::shared_ptr<TaskState<T>> state) : m_state(std::move(state)) {}

    // Blocks the calling thread until the task has ended; its result, or nullopt when it
    // panicked. A second wait gives nullopt, since the result was handed over by the first.
    std::optional<T> wait() {
        std::unique_lock lock(m_state->mutex);
        m_state->finished.wait(lock, [this] { return m_state->done; });
        return std::exchange(m_state->value, std::nullopt);
    }

private:
    std::shared_ptr<TaskState<T>> m_state;
};

// The async runtime: worker threads that run tasks in the order they were started. A panic in a
// task is reported and ends only that task; its worker goes on with the next one.
class TaskPool {
public:
    // Starts `worker_count` (at least one) workers, each named `name` in panic reports, with
    // `stack_size` bytes of stack; the error is that of the first worker that could not start.
    static Result<std::unique_ptr<TaskPool>> start(std::string name, std::size_t worker_count,
                                                   std::size_t stack_size);

    // Runs the tasks already started, then ends the workers. Never destroy a pool from one of
    // its own tasks.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues the task for a worker and returns at once; may be called from any thread.
    void start_task(std::function<void()> task);

    template <typename T>
    Task<T> start_task_with_result(std::function<T()> task) {
        auto state = std::make_shared<TaskState<T>>();
        start_task([state, task = std::move(task)] {
            // Marks the task done however it ends, so that a panic does not leave a waiter
            // blocked for ever.
            struct Finish {
                TaskState<T>& state;
                ~Finish() {
                    std::lock_guard lock(state.mutex);
                    state.done = true;
                    state.finished.notify_all();
                }
            } finish{*state};
            T value = task();
            std::lock_guard lock(state->mutex);
            state->value = std::move(value);
        });
        return Task<T>(std::move(state));
    }

private:
    TaskPool() = default;
    void run_worker();
    std::optional<std::function<void()>> next_task();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::vector<Thread> m_workers;
};

// Runs the task to its end on the calling thread and gives its result; a panic in it goes on
// unwinding the calling thread, as it would have in the caller's own code.
template <typename T>
T run_task_to_completion(const std::function<T()>& task) {
    return task();
}

}  // namespace velko
