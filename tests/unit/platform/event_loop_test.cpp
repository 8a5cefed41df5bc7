#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/platform.h"
#include "unit/platform/desktop_session.h"

namespace velko::test {
namespace {

TEST(GtkEventLoop, RunsTheFirstEventAndPostedTasksOnTheMainThreadAndReturnsTheQuitCode) {
    auto platform = platform::make_desktop_platform();
    ASSERT_TRUE(platform->init().ok());

    int first_events = 0;
    std::atomic<bool> worker_saw_main = true;
    bool task_on_main = false;
    std::thread worker;
    int code = platform->run_event_loop([&] {
        ++first_events;
        worker = std::thread([&] {
            worker_saw_main = platform->is_main_thread();
            platform->post([&] {
                task_on_main = platform->is_main_thread();
                platform->quit_event_loop(7);
            });
        });
    });
    worker.join();

    EXPECT_EQ(code, 7);
    EXPECT_EQ(first_events, 1);
    EXPECT_FALSE(worker_saw_main);
    EXPECT_TRUE(task_on_main);
    EXPECT_FALSE(platform->post([] {})) << "a task posted after the loop ended cannot run";
}

TEST(GtkEventLoop, InitFailsWithAMessageNamingDisplayWhenNoneCanBeOpened) {
    // GTK connects once per process: the child forked here must be the first to try.
    if (gdk_display_get_default() != nullptr) GTEST_SKIP() << "GTK already connected here";
    EXPECT_EXIT(
        {
            setenv("DISPLAY", ":65000", 1);
            auto platform = platform::make_desktop_platform();
            auto status = platform->init();
            if (status.ok()) std::exit(0);
            fprintf(stderr, "%s\n", status.error().message.c_str());
            std::exit(3);
        },
        testing::ExitedWithCode(3), "DISPLAY");
}

}  // namespace
}  // namespace velko::test
