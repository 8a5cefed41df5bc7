/*
 * Tests how zoom levels are stepped and kept: next_zoom_level works out the following level for
 * "in", "out" or "reset", and apply_zoom and handle_menu_event carry that level into the ZoomLevel
 * state, window "main" and the file "zoom-1" in the configuration folder. Each test points a
 * RecordingPlatform at a temporary folder, registers a starting level and runs its actions on the
 * platform's loop. It then checks the stored level, the window's zoom and set_zoom log, and the
 * file's text. An unknown action must leave all three untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "base/text.h"
#include "shell/window.h"
#include "support/file_contents.h"
#include "support/temp_folder.h"
#include "support/test_app.h"
#include "window/menu_events.h"
#include "window/zoom.h"
#include "window/zoom_level.h"

namespace velko::window {
namespace {

// Each step adds or takes away a tenth, so floating error builds up: ten steps in from 1.0 still
// land on exactly 2.0, yet 1.1 in gives 1.2000000000000002, and ten steps out from 2.0 stop at
// 0.9999999999999992. Levels keep to 0.5 to 2.0: 3.0 stepped out drops by a tenth to 2.9, while
// stepped in it clamps to 2.0, and NaN goes to the bound in the direction asked.
TEST(Zoom, StepsCarryTheErrorOfATenthAndStopAtTheBounds) {
    double level = 1.0;
    for (int i = 0; i < 10; ++i) level = *next_zoom_level(level, "in");
    EXPECT_EQ(level, 2.0);
    EXPECT_EQ(*next_zoom_level(1.1, "in"), 1.2000000000000002);
    level = 2.0;
    for (int i = 0; i < 10; ++i) level = *next_zoom_level(level, "out");
    EXPECT_EQ(level, 0.9999999999999992);
    EXPECT_EQ(*next_zoom_level(0.5, "out"), 0.5);
    EXPECT_EQ(*next_zoom_level(3.0, "out"), 2.9);
    EXPECT_EQ(*next_zoom_level(3.0, "in"), 2.0);
    EXPECT_EQ(*next_zoom_level(NAN, "in"), 2.0);
    EXPECT_EQ(*next_zoom_level(NAN, "out"), 0.5);
    EXPECT_EQ(*next_zoom_level(1.7, "reset"), 1.0);
    // An action must match exactly; a different case, a trailing space or another word gives no
    // level at all.
    for (const char* other : {"", "IN", "in ", "zoom"}) EXPECT_FALSE(next_zoom_level(1.0, other)) << other;
}

TEST(Zoom, AMenuZoomActionZoomsWindowMainAndKeepsTheLevelInItsFile) {
    test::TempFolder home("velko-zoom-test");
    std::string file = home.file("email.velko.desktop/zoom-1");
    test::RecordingPlatform platform;
    platform.config_dir = home.path();
    test::TestApp t = test::make_test_app(platform, test::minimal_context());
    t.app.register_state<ZoomLevel>(1.1);
    // The menu events run on the platform's loop, as the program runs them; the checks after it
    // read what they left behind.
    test::run_on_loop(platform, [&] {
        // An unknown action writes nothing, not even a first file.
        handle_menu_event(t.app, {"zoom-"});
        handle_menu_event(t.app, {"zoom-IN"});
        EXPECT_FALSE(std::filesystem::exists(file));
        // Without window "main" the level is still kept.
        handle_menu_event(t.app, {"zoom-in"});
        // The file holds the shortest text that reads back as the level, so 1.1 stepped in is
        // written with all of its digits.
        EXPECT_EQ(test::read_file(file), "1.2000000000000002");
        ASSERT_TRUE(shell::create_window(
            shell::new_window_description(t.app, "main", *parse_url("https://mail.example.com/"))));
        // Window "main" now exists, so the reset also reaches it as a set_zoom call, and the
        // file's text becomes "1".
        handle_menu_event(t.app, {"zoom-reset"});
    });
    EXPECT_EQ(*t.app.get_state<ZoomLevel>().level.lock(), 1.0);
    EXPECT_EQ(test::read_file(file), "1");
    EXPECT_EQ(platform.window("main")->zoom, 1.0);
    EXPECT_EQ(platform.window("main")->log.back(), "set_zoom 1");
}

// One starting level and one action, repeated once for each expected text.
struct ZoomSequence {
    const char* name;
    double start;
    const char* action;
    std::vector<const char*> texts;  // "zoom-1" after each action, in order
};

// Each action of the sequence through apply_zoom: the level it stores, the level window "main"
// is given and the text of "zoom-1" after every step.
TEST(Zoom, RepeatedActionsWriteEachLevelAsItsShortestText) {
    // "ten in from 1" lists eleven texts, so the eleventh step meets the bound and rewrites "2"; a
    // restored 3 steps in straight to 2 but out by tenths.
    const ZoomSequence sequences[] = {
        {"ten in from 1", 1.0, "in",
         {"1.1", "1.2000000000000002", "1.3000000000000003", "1.4000000000000004", "1.5000000000000004",
          "1.6000000000000005", "1.7000000000000006", "1.8000000000000007", "1.9000000000000008", "2", "2"}},
        {"out from 1", 1.0, "out",
         {"0.9", "0.8", "0.7000000000000001", "0.6000000000000001", "0.5000000000000001", "0.5", "0.5"}},
        {"fifteen out from 2", 2.0, "out",
         {"1.9", "1.7999999999999998", "1.6999999999999997", "1.5999999999999996", "1.4999999999999996",
          "1.3999999999999995", "1.2999999999999994", "1.1999999999999993", "1.0999999999999992",
          "0.9999999999999992", "0.8999999999999992", "0.7999999999999993", "0.6999999999999993",
          "0.5999999999999993", "0.5"}},
        {"in from a restored 3", 3.0, "in", {"2"}},
        {"out from a restored 3", 3.0, "out", {"2.9", "2.8"}},
        {"in from not a number", NAN, "in", {"2"}},
        {"out from not a number", NAN, "out", {"0.5"}},
        {"reset from 1.7", 1.7, "reset", {"1", "1"}},
    };
    for (const ZoomSequence& sequence : sequences) {
        test::TempFolder home("velko-zoom-test");
        std::string file = home.file("email.velko.desktop/zoom-1");
        test::RecordingPlatform platform;
        platform.config_dir = home.path();
        test::TestApp t = test::make_test_app(platform, test::minimal_context());
        t.app.register_state<ZoomLevel>(sequence.start);
        test::run_on_loop(platform, [&] {
            ASSERT_TRUE(shell::create_window(
                shell::new_window_description(t.app, "main", *parse_url("https://mail.example.com/"))));
            for (const char* text : sequence.texts) {
                apply_zoom(t.app, sequence.action);
                EXPECT_EQ(test::read_file(file), text) << sequence.name;
                double level = *t.app.get_state<ZoomLevel>().level.lock();
                // format_float must give the same text as the file, so the file reads back as
                // exactly the stored level.
                EXPECT_EQ(format_float(level), text) << sequence.name;
                EXPECT_EQ(platform.window("main")->zoom, level) << sequence.name;
            }
        });
        // Nothing is left beside the file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.file("email.velko.desktop")),
                                std::filesystem::directory_iterator()),
                  1)
            << sequence.name;
    }
}

TEST(Zoom, UnknownActionsLeaveTheLevelTheWindowAndTheFileAlone) {
    test::TempFolder home("velko-zoom-test");
    std::string folder = home.file("email.velko.desktop");
    test::RecordingPlatform platform;
    platform.config_dir = home.path();
    test::TestApp t = test::make_test_app(platform, test::minimal_context());
    t.app.register_state<ZoomLevel>(1.3);
    test::run_on_loop(platform, [&] {
        ASSERT_TRUE(shell::create_window(
            shell::new_window_description(t.app, "main", *parse_url("https://mail.example.com/"))));
        // apply_zoom does not know "zoom-in", and the menu turns it into "zoom-zoom-in"; the empty
        // action becomes the bare "zoom-", which is also refused.
        for (const char* action : {"", "IN", "Out", "reset ", "in?x", "zoom-in", "0"}) {
            apply_zoom(t.app, action);
            handle_menu_event(t.app, {std::string("zoom-") + action});
        }
        handle_menu_event(t.app, {"zoom"});
        handle_menu_event(t.app, {"check-updates"});
    });
    EXPECT_EQ(*t.app.get_state<ZoomLevel>().level.lock(), 1.3);
    // No window call may be a set_zoom, and the folder must not exist because nothing was ever
    // written.
    for (const std::string& call : platform.window("main")->log) EXPECT_EQ(call.find("set_zoom"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace velko::window
