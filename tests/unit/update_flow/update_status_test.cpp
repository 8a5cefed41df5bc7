/*
 * Tests the script that carries update status into the page, and when that script is sent.
 * update_status_script builds the text and UPDATE_CLEARED_SCRIPT empties the status.
 * handle_page_load sends the stored Ready status when a load finishes, and publish_update_status
 * and clear_update_status change Ready. Window steps run inside test::run_on_loop, and the tests
 * then compare the scripts that the recording platform's window "main" received.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/window.h"
#include "support/test_app.h"
#include "update_flow/update_state.h"
#include "update_flow/update_status.h"

namespace velko::update_flow {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fractions are written in their shortest form, so 0 stays "0" and 99/100.0 becomes "0.99". The
// version becomes a double-quoted literal in which the quote, the backslash and the real newline
// are escaped, while the single quote is left as it is.
TEST(UpdateStatus, TheScriptQuotesTheVersionAndWritesTheShortestFraction) {
    struct Case {
        std::string version;
        double done;
        std::string script;
    } cases[] = {
        {"1.2.0", 0, R"(window.velkoUpdate={version:"1.2.0",done:0};dispatchEvent(new Event('velkoupdate')))"},
        {"1.2.0", 1, R"(window.velkoUpdate={version:"1.2.0",done:1};dispatchEvent(new Event('velkoupdate')))"},
        {"1.2.0", 0.07, R"(window.velkoUpdate={version:"1.2.0",done:0.07};dispatchEvent(new Event('velkoupdate')))"},
        {"1.2.0", 0.1, R"(window.velkoUpdate={version:"1.2.0",done:0.1};dispatchEvent(new Event('velkoupdate')))"},
        {"1.2.0", 0.5, R"(window.velkoUpdate={version:"1.2.0",done:0.5};dispatchEvent(new Event('velkoupdate')))"},
        {"1.2.0", 99 / 100.0, R"(window.velkoUpdate={version:"1.2.0",done:0.99};dispatchEvent(new Event('velkoupdate')))"},
        {"a\"b\\c\n'd", 0.07,
         R"(window.velkoUpdate={version:"a\"b\\c\n'd",done:0.07};dispatchEvent(new Event('velkoupdate')))"},
    };
    for (const Case& c : cases) EXPECT_EQ(update_status_script(c.version, c.done), c.script);
}

TEST(UpdateStatus, TheClearedScriptIsFixed) {
    EXPECT_EQ(UPDATE_CLEARED_SCRIPT, "window.velkoUpdate=null;dispatchEvent(new Event('velkoupdate'))");
    // The length of 63 pins the exact text, with no trailing character.
    EXPECT_EQ(UPDATE_CLEARED_SCRIPT.size(), 63u);
}

TEST(UpdateStatus, AFinishedLoadGetsTheStoredStatusAndNothingElseDoes) {
    test::RecordingPlatform platform;
    test::TestApp t = test::make_test_app(platform, test::minimal_context());
    t.app.register_state<Ready>();
    Url page = *parse_url("https://mail.example.com/inbox");
    Url elsewhere = *parse_url("https://elsewhere.example/");
    test::run_on_loop(platform, [&] {
        shell::Window window = *shell::create_window(shell::new_window_description(t.app, "main", page));
        handle_page_load(t.app, window, {page, platform::PageLoadStage::Finished});  // Ready empty
        *t.app.get_state<Ready>().status.lock() = UpdateStatus{"0.2.0", 0.5};
        handle_page_load(t.app, window, {page, platform::PageLoadStage::Started});
        handle_page_load(t.app, window, {page, platform::PageLoadStage::Finished});
        handle_page_load(t.app, window, {elsewhere, platform::PageLoadStage::Finished});
    });
    // Both scripts come from loads made after Ready was filled. The load made while Ready was
    // empty sends neither a status nor the cleared script.
    EXPECT_THAT(platform.window("main")->scripts,
                ElementsAre(update_status_script("0.2.0", 0.5), update_status_script("0.2.0", 0.5)));
}

TEST(UpdateStatus, APublicationBeforeTheWindowExistsIsOnlyStoredAndReachesTheFirstLoad) {
    test::RecordingPlatform platform;
    test::TestApp t = test::make_test_app(platform, test::minimal_context());
    t.app.register_state<Ready>();
    Url page = *parse_url("https://mail.example.com/signin");
    test::run_on_loop(platform, [&] {
        publish_update_status(t.app, "0.2.0", 0.25);
        shell::Window window = *shell::create_window(shell::new_window_description(t.app, "main", page));
        EXPECT_THAT(platform.window("main")->scripts, IsEmpty());
        handle_page_load(t.app, window, {page, platform::PageLoadStage::Finished});
        // Now that the window exists, publishing and clearing each send a script straight away.
        // The clear also empties Ready, so the load after it sends nothing.
        publish_update_status(t.app, "0.2.0", 0.5);
        clear_update_status(t.app);
        handle_page_load(t.app, window, {page, platform::PageLoadStage::Finished});  // Ready empty again
    });
    EXPECT_THAT(platform.window("main")->scripts,
                ElementsAre(update_status_script("0.2.0", 0.25), update_status_script("0.2.0", 0.5),
                            std::string(UPDATE_CLEARED_SCRIPT)));
    EXPECT_FALSE(t.app.get_state<Ready>().status.lock()->has_value());
}

TEST(UpdateStatus, APublicationStoresACopyOfTheVersion) {
    test::RecordingPlatform platform;
    test::TestApp t = test::make_test_app(platform, test::minimal_context());
    t.app.register_state<Ready>();
    std::string version = "0.3.0";
    publish_update_status(t.app, version, 0);
    // Changing the caller's string after the call must leave the stored version as "0.3.0".
    version = "changed";
    EXPECT_EQ((*t.app.get_state<Ready>().status.lock())->version, "0.3.0");
}

TEST(UpdateStatus, UnregisteredReadyPanics) {
    test::RecordingPlatform platform;
    test::TestApp t = test::make_test_app(platform, test::minimal_context());
    // Ready was never registered here, and the resulting panic is thrown as a Panic exception that
    // EXPECT_THROW can catch.
    EXPECT_THROW(publish_update_status(t.app, "0.2.0", 0), Panic);
}

}  // namespace
}  // namespace velko::update_flow
