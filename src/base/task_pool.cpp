#include "base/task_pool.h"

#include "base/panic.h"

namespace velko {

Result<std::unique_ptr<TaskPool>> TaskPool::start(std::string name, std::size_t worker_count,
                                                  std::size_t stack_size) {
    if (worker_count == 0) panic("a task pool needs at least one worker");
    std::unique_ptr<TaskPool> pool(new TaskPool());
    for (std::size_t i = 0; i < worker_count; ++i) {
        TaskPool* const raw = pool.get();
        Result<Thread> worker = start_thread(name, stack_size, [raw] { raw->run_worker(); });
        // The pool's destructor ends the workers that did start.
        if (!worker.ok()) return worker.error();
        pool->m_workers.push_back(std::move(worker).value());
    }
    return pool;
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (Thread& worker : m_workers) (void)worker.join();
}

void TaskPool::start_task(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
}

std::optional<std::function<void()>> TaskPool::next_task() {
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
    if (m_queue.empty()) return std::nullopt;
    std::function<void()> task = std::move(m_queue.front());
    m_queue.pop_front();
    return task;
}

void TaskPool::run_worker() {
    while (std::optional<std::function<void()>> task = next_task()) {
        (void)run_reporting_panics(*task);
    }
}

}  // namespace velko
