// The window commands from a page of window "main", as the window manager and the desktop's
// tools see the real window: maximise and restore, drag, minimise and close, and the overlay
// drawn into the window icon.
#include "support/eventually.h"
#include "harness/e2e_fixture.h"

#include <thread>

namespace velko::e2e {
namespace {

using namespace std::chrono_literals;

// The page's overlay pixel, rgba (1, 2, 3, 255), as _NET_WM_ICON holds it: ARGB.
constexpr long OVERLAY_PIXEL = 0xFF010203;

class WindowCommandsTest : public E2eTest {
protected:
    void open_page() {
        ASSERT_NO_FATAL_FAILURE(start_desktop({1920, 1080}, WindowManager::openbox));
        m_service.serve_as_sign_in_page("window_commands.html");
        auto program = launch_program();
        ASSERT_TRUE(program) << program.error().message;
        m_program.emplace(std::move(*program));
        auto ready = next_report();
        ASSERT_TRUE(ready) << ready.error().message;
        m_ready = *ready;
        auto window = main_window();
        ASSERT_TRUE(window) << window.error().message;
        m_window.emplace(std::move(*window));
    }

    Result<std::string> tool(const std::vector<std::string>& argv) { return test::run_command(argv, session_env()); }

    // Presses `key` in the window and gives the page's report of the command's answer.
    Result<nlohmann::json> press(const std::string& key) {
        if (Status pressed = m_window->press_keys(key); !pressed) return pressed.error();
        return next_report();
    }

    std::string wm_state() {
        auto text = tool({"xprop", "-id", m_window->id(), "_NET_WM_STATE"});
        return text ? *text : text.error().message;
    }

    // Waits until the window manager's state of the window does or does not name `state`.
    bool wait_for_state(const std::string& state, bool present) {
        return test::eventually([&] { return (wm_state().find(state) != std::string::npos) == present; }, 10s);
    }

    // Asks the page until its is_maximized answers `expected`: the program learns the window
    // manager's change a moment after the window manager has made it.
    bool page_sees_maximized(bool expected) {
        bool answered = true;
        bool seen = test::eventually([&] {
            auto answer = press("q");
            answered = static_cast<bool>(answer);
            return !answered || answer->value("value", !expected) == expected;
        }, 5s, 100ms);
        return seen && answered;
    }

    std::vector<long> icons() {
        auto numbers = m_window->icons();
        return numbers ? *numbers : std::vector<long>{};
    }

    std::vector<long> wait_for_icon_change(const std::vector<long>& before) {
        std::vector<long> now;
        test::eventually([&] { return (now = icons()) != before; }, 10s);
        return now;
    }

    std::optional<test::ChildProcess> m_program;
    std::optional<XWindow> m_window;
    nlohmann::json m_ready;
};

// Each icon's bottom-right pixel, which the overlay covers, and its top-left one, which it
// leaves alone; empty when the list does not read as icons.
struct Corners {
    std::vector<long> bottom_right;
    std::vector<long> top_left;
};

Corners corners(const std::vector<long>& icons) {
    Corners found;
    for (std::size_t at = 0; at + 2 <= icons.size();) {
        const long width = icons[at];
        const long height = icons[at + 1];
        if (width <= 0 || height <= 0) return {};
        const std::size_t count = static_cast<std::size_t>(width * height);
        if (at + 2 + count > icons.size()) return {};
        found.top_left.push_back(icons[at + 2]);
        found.bottom_right.push_back(icons[at + 2 + count - 1]);
        at += 2 + count;
    }
    return found;
}

TEST_F(WindowCommandsTest, MaximisesRestoresDragsMinimisesAndClosesTheRealWindow) {
    ASSERT_NO_FATAL_FAILURE(open_page());
    // The answers that need no window manager: the state, a label of no window, the badge read
    // for its form only, and image forms that are refused.
    EXPECT_EQ(m_ready["maximized"], nlohmann::json({{"ok", true}, {"value", false}}));
    EXPECT_EQ(m_ready["unknownLabel"], nlohmann::json({{"ok", false}, {"error", "window not found"}}));
    EXPECT_EQ(m_ready["badge"], nlohmann::json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(m_ready["fractionalBadge"].value("error", "").rfind("invalid args `value` for command `set_badge_count`", 0), 0u)
        << m_ready["fractionalBadge"];
    EXPECT_EQ(m_ready["pathIcon"],
              nlohmann::json({{"ok", false}, {"error", "expected RGBA image data, found a file path"}}));
    EXPECT_EQ(m_ready["shortIcon"].value("error", "").rfind("invalid icon: ", 0), 0u) << m_ready["shortIcon"];

    auto before = m_window->geometry();
    ASSERT_TRUE(before) << before.error().message;
    auto answer = press("m");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->value("ok", false), true) << *answer;
    ASSERT_TRUE(wait_for_state("_NET_WM_STATE_MAXIMIZED_HORZ", true)) << wm_state();
    EXPECT_NE(wm_state().find("_NET_WM_STATE_MAXIMIZED_VERT"), std::string::npos);
    EXPECT_TRUE(page_sees_maximized(true));

    answer = press("m");
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_TRUE(wait_for_state("_NET_WM_STATE_MAXIMIZED_HORZ", false)) << wm_state();
    EXPECT_TRUE(page_sees_maximized(false));
    auto restored = m_window->geometry();
    ASSERT_TRUE(restored) << restored.error().message;
    EXPECT_EQ(restored->width, before->width);
    EXPECT_EQ(restored->height, before->height);

    // A press on the handle starts the window manager's move, which follows the pointer until
    // the button is let go. The pointer is nudged until the window manager has taken over.
    const int grab_x = restored->x + m_ready["handle"][0].get<int>();
    const int grab_y = restored->y + m_ready["handle"][1].get<int>();
    ASSERT_TRUE(tool({"xdotool", "mousemove", "--sync", std::to_string(grab_x), std::to_string(grab_y)}));
    ASSERT_TRUE(tool({"xdotool", "mousedown", "1"}));
    answer = next_report();
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, nlohmann::json({{"ok", true}, {"value", nullptr}, {"key", "drag"}}));
    WindowGeometry dragged = *restored;
    for (int tries = 0; tries < 100 && dragged.x == restored->x; ++tries) {
        ASSERT_TRUE(tool({"xdotool", "mousemove", std::to_string(grab_x + 120 + tries % 2), std::to_string(grab_y + 90)}));
        std::this_thread::sleep_for(50ms);
        auto now = m_window->geometry();
        ASSERT_TRUE(now) << now.error().message;
        dragged = *now;
    }
    ASSERT_TRUE(tool({"xdotool", "mousemove", std::to_string(grab_x + 120), std::to_string(grab_y + 90)}));
    ASSERT_TRUE(tool({"xdotool", "mouseup", "1"}));
    dragged = wait_for_place(
        *m_window,
        [&](const WindowGeometry& now) { return now.x == restored->x + 120 && now.y == restored->y + 90; }, 5s);
    EXPECT_EQ(dragged.x, restored->x + 120);
    EXPECT_EQ(dragged.y, restored->y + 90);

    answer = press("n");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->value("ok", false), true) << *answer;
    EXPECT_TRUE(wait_for_state("_NET_WM_STATE_HIDDEN", true)) << wm_state();

    // Activating the window gives it back; its page then closes it the normal way. A key typed
    // the moment the window is back can come before its page has the focus again and be lost
    // (seen on a loaded machine), so it is typed again, as a user would, until the program ends.
    std::optional<int> exit_code;
    for (int presses = 0; presses < 3 && !exit_code; ++presses) {
        if (!m_window->press_keys("c")) break;  // the window is gone: the program is ending
        exit_code = m_program->wait_for_exit(10s);
    }
    if (!exit_code) exit_code = m_program->wait_for_exit(EXIT_LIMIT);
    EXPECT_EQ(exit_code, std::optional<int>(0)) << program_stderr(1);
}

TEST_F(WindowCommandsTest, TheOverlayIsDrawnIntoEveryWindowIconAndNullTakesItAway) {
    ASSERT_NO_FATAL_FAILURE(open_page());
    const std::vector<long> plain = icons();
    const Corners plain_corners = corners(plain);
    ASSERT_FALSE(plain_corners.bottom_right.empty()) << "the window has no icon";
    for (long pixel : plain_corners.bottom_right) EXPECT_NE(pixel, OVERLAY_PIXEL);

    auto answer = press("o");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->value("ok", false), true) << *answer;
    const std::vector<long> badged = wait_for_icon_change(plain);
    ASSERT_EQ(badged.size(), plain.size());
    const Corners badged_corners = corners(badged);
    EXPECT_EQ(badged_corners.bottom_right, std::vector<long>(plain_corners.bottom_right.size(), OVERLAY_PIXEL));
    EXPECT_EQ(badged_corners.top_left, plain_corners.top_left);

    answer = press("p");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->value("ok", false), true) << *answer;
    EXPECT_EQ(wait_for_icon_change(badged), plain);
}

}  // namespace
}  // namespace velko::e2e
