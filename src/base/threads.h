#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"

namespace velko {

// How a thread's body ended.
enum class ThreadEnd { returned, panicked };

// What a thread leaves for its joiner; defined in threads.cpp.
struct ThreadOutcome;

// Runs `body` on the calling thread; a panic (or any other exception) that leaves it is reported
// on standard error as a panic and goes no further. Threads and tasks end through this, so that a
// panic ends only the thread or task it happens on.
ThreadEnd run_reporting_panics(const std::function<void()>& body);

// A started thread. One that is neither joined nor detached when this is destroyed is detached:
// it runs on, as the threads that the program never joins do.
class Thread {
public:
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread();

    // Waits without limit until the body has ended. Joining a thread twice, or one that was
    // detached, is a programming error and panics.
    ThreadEnd join();
    void detach();

private:
    friend Result<Thread> start_thread(std::string, std::size_t, std::function<void()>);
    Thread(pthread_t handle, std::shared_ptr<ThreadOutcome> outcome);

    std::optional<pthread_t> m_handle;
    std::shared_ptr<ThreadOutcome> m_outcome;
};

// Starts `body` on a new thread with `stack_size` bytes of stack. The thread's panic reports
// carry `name` ("<unnamed>" when it is empty), and a non-empty name is also given to the system
// (its first 15 bytes, as Linux keeps no more). The error text is the system's description of
// the failure, such as "Invalid argument" for a stack size that it refuses.
Result<Thread> start_thread(std::string name, std::size_t stack_size, std::function<void()> body);

// Makes every later start_thread fail with the given error number, or, with nullopt, work again;
// for tests of what callers do when no thread can be started.
void set_thread_start_failure_for_testing(std::optional<int> error_number);

// A thread whose body returns a value, handed over by join.
template <typename T>
class JoinableThread {
public:
    JoinableThread(Thread thread, std::shared_ptr<std::optional<T>> result)
        : m_thread(std::move(thread)), m_result(std::move(result)) {}

    // The body's result, or nullopt when the body panicked.
    std::optional<T> join() {
        if (m_thread.join() == ThreadEnd::panicked) return std::nullopt;
        return std::move(*m_result);
    }
    void detach() { m_thread.detach(); }

private:
    Thread m_thread;
    std::shared_ptr<std::optional<T>> m_result;
};

template <typename T>
Result<JoinableThread<T>> start_thread_with_result(std::string name, std::size_t stack_size,
                                                   std::function<T()> body) {
    auto result = std::make_shared<std::optional<T>>();
    Result<Thread> thread = start_thread(
        std::move(name), stack_size, [result, body = std::move(body)] { result->emplace(body()); });
    if (!thread.ok()) return thread.error();
    return JoinableThread<T>(std::move(thread).value(), std::move(result));
}

}  // namespace velko
