#include <gtest/gtest.h>

#include <filesystem>

#include "shell/window.h"
#include "support/file_contents.h"
#include "support/temp_folder.h"
#include "support/test_app.h"
#include "window/menu_events.h"
#include "window/zoom.h"
#include "window/zoom_level.h"

namespace velko::window {
namespace {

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
    for (const char* other : {"", "IN", "in ", "zoom"}) EXPECT_FALSE(next_zoom_level(1.0, other)) << other;
}

TEST(Zoom, AMenuZoomActionZoomsWindowMainAndKeepsTheLevelInItsFile) {
    test::TempFolder home("velko-zoom-test");
    std::string file = home.file("email.velko.desktop/zoom-1");
    test::RecordingPlatform platform;
    platform.config_dir = home.path();
    test::TestApp t = test::make_test_app(platform, test::minimal_context());
    t.app.register_state<ZoomLevel>(1.1);
    test::run_on_loop(platform, [&] {
        // An unknown action writes nothing, not even a first file.
        handle_menu_event(t.app, {"zoom-"});
        handle_menu_event(t.app, {"zoom-IN"});
        EXPECT_FALSE(std::filesystem::exists(file));
        // Without window "main" the level is still kept.
        handle_menu_event(t.app, {"zoom-in"});
        EXPECT_EQ(test::read_file(file), "1.2000000000000002");
        ASSERT_TRUE(shell::create_window(
            shell::new_window_description(t.app, "main", *parse_url("https://mail.example.com/"))));
        handle_menu_event(t.app, {"zoom-reset"});
    });
    EXPECT_EQ(*t.app.get_state<ZoomLevel>().level.lock(), 1.0);
    EXPECT_EQ(test::read_file(file), "1");
    EXPECT_EQ(platform.window("main")->zoom, 1.0);
    EXPECT_EQ(platform.window("main")->log.back(), "set_zoom 1");
}

}  // namespace
}  // namespace velko::window
