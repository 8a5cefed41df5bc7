#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/window.h"
#include "support/test_app.h"
#include "update/update_state.h"
#include "update/update_status.h"

namespace velko::update {
namespace {

TEST(UpdateStatus, TheScriptQuotesTheVersionAndWritesTheShortestFraction) {
    EXPECT_EQ(update_status_script("1.2.0", 0),
              "window.velkoUpdate={version:\"1.2.0\",done:0};dispatchEvent(new Event('velkoupdate'))");
    EXPECT_EQ(update_status_script("1.2.0", 1),
              "window.velkoUpdate={version:\"1.2.0\",done:1};dispatchEvent(new Event('velkoupdate'))");
    EXPECT_EQ(update_status_script("a\"b\\c\n'd", 0.07),
              "window.velkoUpdate={version:\"a\\\"b\\\\c\\n'd\",done:0.07};dispatchEvent(new Event('velkoupdate'))");
}

TEST(UpdateStatus, AFinishedLoadGetsTheStoredStatusAndNothingElseDoes) {
    test::RecordingPlatform platform;
    test::TestApp t = test::make_test_app(platform, test::minimal_context());
    t.app.register_state<Ready>();
    Url page = *parse_url("https://mail.example.com/inbox");
    test::run_on_loop(platform, [&] {
        shell::Window window = *shell::create_window(shell::new_window_description(t.app, "main", page));
        handle_page_load(t.app, window, {page, platform::PageLoadStage::Finished});  // Ready empty
        *t.app.get_state<Ready>().status.lock() = UpdateStatus{"0.2.0", 0.5};
        handle_page_load(t.app, window, {page, platform::PageLoadStage::Started});
        handle_page_load(t.app, window, {page, platform::PageLoadStage::Finished});
    });
    EXPECT_THAT(platform.window("main")->scripts, ::testing::ElementsAre(update_status_script("0.2.0", 0.5)));
}

}  // namespace
}  // namespace velko::update
