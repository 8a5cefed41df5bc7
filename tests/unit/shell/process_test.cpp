#include <gtest/gtest.h>

#include <thread>

#include "shell/process.h"
#include "shell/window.h"
#include "support/test_app.h"

namespace velko::shell {
namespace {

// The clean-up releases the windows at once; the windows themselves are the main thread's, so
// from another thread their destruction is queued through the event loop, not waited for.
TEST(CleanUpShell, FromAnotherThreadHandsTheWindowsToTheEventLoop) {
    test::RecordingPlatform platform;
    test::TestApp running = test::make_test_app(platform, test::minimal_context());
    bool destroyed_when_it_returned = true;
    test::run_on_loop(platform, [&] {
        ASSERT_TRUE(create_window(new_window_description(running.app, "main", *parse_url("https://a.example/"))));
        std::thread other([&] {
            clean_up_shell(running.app);
            destroyed_when_it_returned = platform.window("main")->destroyed;
            EXPECT_FALSE(find_window(running.app, "main"));
        });
        other.join();
    });
    EXPECT_FALSE(destroyed_when_it_returned);
    EXPECT_TRUE(platform.window("main")->destroyed);
    EXPECT_TRUE(running.app.core().cleaned_up.load());
}

TEST(CleanUpShell, OnTheMainThreadActsAtOnceAndOnlyOnce) {
    test::RecordingPlatform platform;
    test::TestApp running = test::make_test_app(platform, test::minimal_context());
    test::run_on_loop(platform, [&] {
        ASSERT_TRUE(create_window(new_window_description(running.app, "main", *parse_url("https://a.example/"))));
        clean_up_shell(running.app);
        EXPECT_TRUE(platform.window("main")->destroyed);
        clean_up_shell(running.app);
    });
    EXPECT_EQ(std::count(platform.window("main")->log.begin(), platform.window("main")->log.end(), "destroy"), 1);
}

}  // namespace
}  // namespace velko::shell
