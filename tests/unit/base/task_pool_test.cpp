#include "base/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/panic.h"

namespace velko {
namespace {

constexpr std::size_t STACK = 2 * 1024 * 1024;

std::unique_ptr<TaskPool> start_pool(std::size_t workers) {
    Result<std::unique_ptr<TaskPool>> pool = TaskPool::start("velko-worker", workers, STACK);
    if (!pool.ok()) ADD_FAILURE() << pool.error().message;
    return pool.ok() ? std::move(pool).value() : nullptr;
}

TEST(TaskPoolTest, RunsEveryStartedTaskBeforeItEnds) {
    std::atomic<int> runs{0};
    {
        std::unique_ptr<TaskPool> pool = start_pool(4);
        ASSERT_NE(pool, nullptr);
        for (int i = 0; i < 1000; ++i) pool->start_task([&] { ++runs; });
    }
    EXPECT_EQ(runs, 1000);
}

TEST(TaskPoolTest, RunsTasksOnItsNamedWorkersSideBySide) {
    const std::size_t workers = 3;
    std::unique_ptr<TaskPool> pool = start_pool(workers);
    ASSERT_NE(pool, nullptr);
    // Each task waits until all have started, which only workers running side by side can do.
    std::latch all_started(workers);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::set<std::string> names;
    std::vector<Task<int>> tasks;
    for (std::size_t i = 0; i < workers; ++i) {
        tasks.push_back(pool->start_task_with_result<int>([&] {
            all_started.arrive_and_wait();
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            names.insert(current_thread_name());
            return 0;
        }));
    }
    for (Task<int>& task : tasks) EXPECT_EQ(task.wait(), 0);
    EXPECT_EQ(threads.size(), workers);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
    EXPECT_EQ(names, std::set<std::string>{"velko-worker"});
}

TEST(TaskPoolTest, APanicEndsOnlyItsTaskAndIsReported) {
    std::unique_ptr<TaskPool> pool = start_pool(1);
    ASSERT_NE(pool, nullptr);
    ::testing::internal::CaptureStderr();
    Task<int> panicking =
        pool->start_task_with_result<int>([]() -> int { panic("Ready missing"); });
    Task<int> next = pool->start_task_with_result<int>([] { return 7; });
    EXPECT_EQ(panicking.wait(), std::nullopt);
    EXPECT_EQ(next.wait(), 7);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.rfind("thread 'velko-worker' panicked at ", 0), 0u) << report;
    EXPECT_TRUE(report.ends_with("\nReady missing\n")) << report;
}

TEST(TaskPoolTest, ATaskMayStartFurtherTasks) {
    std::unique_ptr<TaskPool> pool = start_pool(2);
    ASSERT_NE(pool, nullptr);
    TaskPool* const raw = pool.get();
    Task<Task<std::string>> outer = pool->start_task_with_result<Task<std::string>>([raw] {
        return raw->start_task_with_result<std::string>([] { return std::string("inner"); });
    });
    std::optional<Task<std::string>> inner = outer.wait();
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(inner->wait(), "inner");
}

TEST(TaskPoolTest, AWorkerThatCannotStartIsAnError) {
    set_thread_start_failure_for_testing(EAGAIN);
    Result<std::unique_ptr<TaskPool>> pool = TaskPool::start("velko-worker", 2, STACK);
    set_thread_start_failure_for_testing(std::nullopt);
    ASSERT_FALSE(pool.ok());
    EXPECT_EQ(pool.error().message, "Resource temporarily unavailable");
    EXPECT_THROW((void)TaskPool::start("velko-worker", 0, STACK), Panic);
}

TEST(RunTaskToCompletionTest, RunsOnTheCallingThread) {
    const std::thread::id caller = std::this_thread::get_id();
    EXPECT_TRUE(run_task_to_completion<bool>([&] { return std::this_thread::get_id() == caller; }));
}

TEST(RunTaskToCompletionTest, APanicGoesOnUnwindingTheCaller) {
    EXPECT_THROW(run_task_to_completion<int>([]() -> int { panic("in the check"); }), Panic);
}

TEST(RunTaskToCompletionTest, WaitsForATaskOnTheRuntime) {
    std::unique_ptr<TaskPool> pool = start_pool(1);
    ASSERT_NE(pool, nullptr);
    Task<int> task = pool->start_task_with_result<int>([] { return 1001; });
    EXPECT_EQ(run_task_to_completion<std::optional<int>>([&] { return task.wait(); }), 1001);
}

}  // namespace
}  // namespace velko
