#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/panic.h"
#include "base/threads.h"
#include "support/test_app.h"
#include "update_flow/update_loop.h"

namespace velko::update_flow {
namespace {

using ::testing::ElementsAre;

// The loop's rounds as events, on a thread of its own that ends when the pause or the check
// panics (as a panic in a silent check ends the update thread).
std::vector<std::string> run_loop(int rounds, bool check_panics) {
    test::RecordingPlatform platform;
    shell::ApplicationContext context = test::minimal_context();
    context.config.program.update_check_interval = std::chrono::seconds(1234);
    test::TestApp running = test::make_test_app(platform, std::move(context));
    auto events = std::make_shared<std::vector<std::string>>();
    Result<Thread> thread = start_thread("", 2 * 1024 * 1024, [&, events] {
        int round = 0;
        update_check_loop(
            running.app,
            [&, events](shell::ApplicationHandle) {
                events->push_back("check");
                if (check_panics) panic("Ready missing");
                events->push_back("check ended");
            },
            [&, events](std::chrono::seconds pause) {
                events->push_back("pause " + std::to_string(pause.count()));
                if (++round == rounds) panic("enough rounds");
            });
    });
    if (!thread) ADD_FAILURE() << thread.error().message;
    EXPECT_EQ(thread->join(), ThreadEnd::panicked);
    return *events;
}

TEST(UpdateCheckLoop, ChecksAtOnceAndPausesTheIntervalAfterEachCheckEnded) {
    std::string pause = "pause 1234";
    EXPECT_THAT(run_loop(2, false), ElementsAre("check", "check ended", pause, "check", "check ended", pause));
}

TEST(UpdateCheckLoop, APanicInACheckEndsTheLoop) {
    EXPECT_THAT(run_loop(5, true), ElementsAre("check"));
}

}  // namespace
}  // namespace velko::update_flow
