#include "base/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/panic.h"

namespace velko {
namespace {

constexpr std::size_t MIB = 1024 * 1024;

std::string system_name_of_current_thread() {
    char name[64] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

std::size_t stack_size_of_current_thread() {
    pthread_attr_t attributes;
    ::pthread_getattr_np(::pthread_self(), &attributes);
    std::size_t size = 0;
    ::pthread_attr_getstacksize(&attributes, &size);
    ::pthread_attr_destroy(&attributes);
    return size;
}

TEST(StartThreadTest, RunsTheBodyAndJoinTellsItReturned) {
    std::atomic<int> runs{0};
    Result<Thread> thread = start_thread("counter", 2 * MIB, [&] { ++runs; });
    ASSERT_TRUE(thread.ok()) << thread.error().message;
    EXPECT_EQ(thread->join(), ThreadEnd::returned);
    EXPECT_EQ(runs, 1);
}

TEST(StartThreadTest, NamesTheThreadForReportsAndForTheSystem) {
    struct NameCase {
        std::string name;
        std::string system_name;
    };
    const NameCase cases[] = {
        {"updater", "updater"},
        {"velko-context-builder", "velko-context-b"},
        // The 15-byte cut would split the two-byte character, so it goes before it.
        {"abcdefghijklmn\u00e9x", "abcdefghijklmn"},
    };
    for (const NameCase& c : cases) {
        std::string report_name;
        std::string system_name;
        Result<Thread> thread = start_thread(c.name, 2 * MIB, [&] {
            report_name = current_thread_name();
            system_name = system_name_of_current_thread();
        });
        ASSERT_TRUE(thread.ok());
        ASSERT_EQ(thread->join(), ThreadEnd::returned);
        EXPECT_EQ(report_name, c.name);
        EXPECT_EQ(system_name, c.system_name);
    }
}

TEST(StartThreadTest, GivesTheThreadTheStackSizeAskedFor) {
    for (const std::size_t size : {2 * MIB, 16 * MIB}) {
        std::size_t seen = 0;
        Result<Thread> thread =
            start_thread("stack", size, [&] { seen = stack_size_of_current_thread(); });
        ASSERT_TRUE(thread.ok());
        ASSERT_EQ(thread->join(), ThreadEnd::returned);
        EXPECT_GE(seen, size);
        EXPECT_LT(seen, size + MIB);
    }
}

TEST(StartThreadTest, APanicEndsOnlyThatThreadAndIsReported) {
    ::testing::internal::CaptureStderr();
    Result<Thread> thread = start_thread("checker", 2 * MIB, [] { panic("state not registered"); });
    ASSERT_TRUE(thread.ok());
    const ThreadEnd end = thread->join();
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(end, ThreadEnd::panicked);
    EXPECT_EQ(report.rfind("thread 'checker' panicked at ", 0), 0u) << report;
    EXPECT_NE(report.find("threads_test.cpp:"), std::string::npos) << report;
    EXPECT_TRUE(report.ends_with(":\nstate not registered\n")) << report;
}

TEST(StartThreadTest, AnUnnamedThreadIsReportedAsUnnamed) {
    ::testing::internal::CaptureStderr();
    Result<Thread> thread = start_thread("", 2 * MIB, [] { panic("boom"); });
    ASSERT_TRUE(thread.ok());
    EXPECT_EQ(thread->join(), ThreadEnd::panicked);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("thread '<unnamed>' panicked at ", 0),
              0u);
}

TEST(StartThreadTest, AnyOtherExceptionIsReportedAsAPanic) {
    ::testing::internal::CaptureStderr();
    Result<Thread> thread =
        start_thread("thrower", 2 * MIB, [] { throw std::runtime_error("out of luck"); });
    ASSERT_TRUE(thread.ok());
    EXPECT_EQ(thread->join(), ThreadEnd::panicked);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.rfind("thread 'thrower' panicked at ", 0), 0u) << report;
    EXPECT_TRUE(report.ends_with("\nout of luck\n")) << report;
}

TEST(StartThreadTest, AStackSizeTheSystemRefusesIsTheSystemsError) {
    bool ran = false;
    Result<Thread> thread = start_thread("tiny", 1, [&] { ran = true; });
    ASSERT_FALSE(thread.ok());
    EXPECT_EQ(thread.error().message, "Invalid argument");
    Result<Thread> huge = start_thread("huge", std::size_t{1} << 50, [&] { ran = true; });
    ASSERT_FALSE(huge.ok());
    EXPECT_FALSE(huge.error().message.empty());
    EXPECT_FALSE(ran);
}

TEST(StartThreadTest, AnInjectedFailureStopsEveryStartUntilCleared) {
    set_thread_start_failure_for_testing(EAGAIN);
    bool ran = false;
    Result<Thread> refused = start_thread("refused", 2 * MIB, [&] { ran = true; });
    set_thread_start_failure_for_testing(std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "Resource temporarily unavailable");
    EXPECT_FALSE(ran);
    Result<Thread> started = start_thread("started", 2 * MIB, [&] { ran = true; });
    ASSERT_TRUE(started.ok());
    EXPECT_EQ(started->join(), ThreadEnd::returned);
    EXPECT_TRUE(ran);
}

TEST(StartThreadTest, JoiningTwiceOrAfterDetachPanics) {
    Result<Thread> joined = start_thread("once", 2 * MIB, [] {});
    ASSERT_TRUE(joined.ok());
    EXPECT_EQ(joined->join(), ThreadEnd::returned);
    EXPECT_THROW((void)joined->join(), Panic);
    Result<Thread> detached = start_thread("detached", 2 * MIB, [] {});
    ASSERT_TRUE(detached.ok());
    detached->detach();
    EXPECT_THROW((void)detached->join(), Panic);
    EXPECT_THROW(detached->detach(), Panic);
}

TEST(StartThreadTest, ADetachedOrDroppedThreadRunsToItsEnd) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Shared, so that a promise outlives the thread that is still returning from set_value.
    auto first_done = std::make_shared<std::promise<int>>();
    auto second_done = std::make_shared<std::promise<int>>();
    std::future<int> first = first_done->get_future();
    std::future<int> second = second_done->get_future();
    {
        Result<Thread> detached = start_thread("detached", 2 * MIB, [first_done, released] {
            released.wait();
            first_done->set_value(1);
        });
        ASSERT_TRUE(detached.ok());
        detached->detach();
        Result<Thread> dropped = start_thread("dropped", 2 * MIB, [second_done, released] {
            released.wait();
            second_done->set_value(2);
        });
        ASSERT_TRUE(dropped.ok());
    }
    release.set_value();
    EXPECT_EQ(first.get(), 1);
    EXPECT_EQ(second.get(), 2);
}

TEST(StartThreadWithResultTest, JoinGivesTheBodysResult) {
    Result<JoinableThread<std::unique_ptr<std::string>>> thread =
        start_thread_with_result<std::unique_ptr<std::string>>(
            "context", 8 * MIB, [] { return std::make_unique<std::string>("built"); });
    ASSERT_TRUE(thread.ok());
    std::optional<std::unique_ptr<std::string>> result = thread->join();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(**result, "built");
}

TEST(StartThreadWithResultTest, JoinGivesNothingWhenTheBodyPanicked) {
    ::testing::internal::CaptureStderr();
    Result<JoinableThread<int>> thread =
        start_thread_with_result<int>("context", 8 * MIB, []() -> int { panic("no context"); });
    ASSERT_TRUE(thread.ok());
    EXPECT_EQ(thread->join(), std::nullopt);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("\nno context\n"), std::string::npos);
}

TEST(StartThreadWithResultTest, AStartFailureIsReturned) {
    set_thread_start_failure_for_testing(ENOMEM);
    Result<JoinableThread<int>> thread =
        start_thread_with_result<int>("context", 8 * MIB, [] { return 1; });
    set_thread_start_failure_for_testing(std::nullopt);
    ASSERT_FALSE(thread.ok());
    EXPECT_EQ(thread.error().message, "Cannot allocate memory");
}

}  // namespace
}  // namespace velko
