#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "unit/platform/desktop_test.h"

namespace velko::test {
namespace {

using platform::PhysicalSize;

class GtkWindowTest : public DesktopTest {};

// Whether a window of this process with that title is shown, as GTK has it.
bool shown(const char* title) {
    GList* windows = gtk_window_list_toplevels();
    bool found = false;
    for (GList* item = windows; item != nullptr && !found; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        found = gtk_widget_get_visible(GTK_WIDGET(window)) && g_strcmp0(gtk_window_get_title(window), title) == 0;
    }
    g_list_free(windows);
    return found;
}

TEST_F(GtkWindowTest, MonitorsReportTheScreen) {
    auto monitors = platform->monitors();
    ASSERT_FALSE(monitors.empty());
    EXPECT_EQ(monitors.front().scale_factor, 1.0);
    if (DesktopSession::own_server()) {
        ASSERT_EQ(monitors.size(), 1u);
        EXPECT_EQ(monitors.front().geometry, (platform::PhysicalRect{{0, 0}, {1920, 1080}}));
        EXPECT_EQ(monitors.front().work_area, monitors.front().geometry) << "Xvfb has no panels";
    }
}

TEST_F(GtkWindowTest, FramelessWindowKeepsItsInnerSizeAndMinimum) {
    std::vector<platform::WindowEventKind> events;
    auto window_spec = window_on("about:blank");
    window_spec.inner_size = {1372, 848};
    window_spec.min_inner_size = platform::LogicalSize{380, 500};
    window_spec.decorations = false;
    window_spec.on_event = [&](const platform::WindowEvent& e) { events.push_back(e.kind); };
    auto made = platform->create_window(std::move(window_spec));
    ASSERT_TRUE(made.ok()) << made.error().message;
    auto& window = *made.value();
    EXPECT_FALSE(shown("Velko Email")) << "windows are created hidden";

    window.show();
    ASSERT_TRUE(pump_until([&] {
        return gtk_events_pending() == FALSE && !events.empty() && shown("Velko Email");
    }));
    EXPECT_EQ(window.inner_size().value(), (PhysicalSize{1372, 848}));
    EXPECT_EQ(window.outer_size().value(), (PhysicalSize{1372, 848}));
    auto monitor = window.current_monitor();
    ASSERT_TRUE(monitor.ok() && monitor.value().has_value());
    EXPECT_EQ(monitor.value()->geometry, platform->monitors().front().geometry);

    events.clear();
    ASSERT_TRUE(window.set_inner_size(PhysicalSize{100, 100}).ok());
    ASSERT_TRUE(pump_until([&] {
        return std::find(events.begin(), events.end(), platform::WindowEventKind::Resized) !=
               events.end();
    }));
    EXPECT_EQ(window.inner_size().value(), (PhysicalSize{380, 500})) << "the minimum size holds";

    events.clear();
    window.destroy();
    window.destroy();
    ASSERT_EQ(events, std::vector{platform::WindowEventKind::Destroyed});
    EXPECT_FALSE(window.inner_size().ok());
}

TEST_F(GtkWindowTest, ZoomRefusesLevelsThatAreNotPositiveFiniteNumbers) {
    auto made = platform->create_window(window_on("about:blank"));
    ASSERT_TRUE(made.ok()) << made.error().message;
    auto& window = *made.value();
    ASSERT_TRUE(window.set_zoom(1.25));

    const double refused[] = {-1.0, 0.0, -0.0, std::nan(""), HUGE_VAL, -HUGE_VAL};
    for (double level : refused) {
        EXPECT_FALSE(window.set_zoom(level)) << level;
        EXPECT_EQ(window.zoom(), 1.25) << level;
    }
    EXPECT_TRUE(window.set_zoom(1.5));
    EXPECT_EQ(window.zoom(), 1.5);
}

// Without a window manager GTK moves the window itself and holds the pointer while it does, so
// a move that starts shows as a grab of the pointer.
TEST_F(GtkWindowTest, AMoveStartsOnlyWhileTheLeftButtonIsHeld) {
    if (!DesktopSession::own_server()) GTEST_SKIP() << "needs the test's own desktop, without a window manager";
    auto made = platform->create_window(window_on("about:blank"));
    ASSERT_TRUE(made.ok()) << made.error().message;
    auto& window = *made.value();
    window.show();
    ASSERT_TRUE(pump_until([&] { return gtk_events_pending() == FALSE && shown("Velko Email"); }));
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    auto moving = [&] { return gdk_display_device_is_grabbed(display, pointer) == TRUE; };
    auto xdotool = [](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        auto done = run_command(args, inherited_env());
        EXPECT_TRUE(done) << done.error().message;
    };

    // The button is up, as after a quick click: no move, which would otherwise follow the
    // pointer until the next release.
    xdotool({"mousemove", "100", "100"});
    ASSERT_TRUE(window.start_dragging().ok());
    EXPECT_FALSE(moving());

    xdotool({"mousedown", "1"});
    ASSERT_TRUE(pump_until([] { return gtk_events_pending() == FALSE; }));
    ASSERT_TRUE(window.start_dragging().ok());
    EXPECT_TRUE(moving());
    // GTK's own move does not end on a release made through XTEST; the grab is let go here so
    // that nothing of the move outlasts the test.
    xdotool({"mouseup", "1"});
    gdk_seat_ungrab(gdk_display_get_default_seat(display));
}

TEST_F(GtkWindowTest, AProfileFolderThatCannotBeMadeFailsTheWindow) {
    std::string blocker = folders.file("a-file");
    ASSERT_TRUE(g_file_set_contents(blocker.c_str(), "x", 1, nullptr));
    auto window_spec = window_on("about:blank");
    window_spec.data_folder = blocker + "/profile";
    auto made = platform->create_window(std::move(window_spec));
    ASSERT_FALSE(made.ok());
    EXPECT_NE(made.error().message.find(blocker), std::string::npos) << made.error().message;
}

}  // namespace
}  // namespace velko::test
