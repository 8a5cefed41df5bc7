// The caption bar of the frameless window at work under a real window manager, driven by real
// presses, motions and clicks: the band at the top of the page moves the window, a double click
// there maximises and restores it, and the bar's three buttons minimise, maximise and close.
#include "support/eventually.h"
#include "harness/e2e_fixture.h"

#include <cstdlib>
#include <thread>

namespace velko::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto MOVE_LIMIT = 30s;
constexpr int PLAIN_X = 100;  // page content, left of the band's elements

bool same_place(const WindowGeometry& a, const WindowGeometry& b) { return a.x == b.x && a.y == b.y; }

class CaptionTest : public E2eTest {
protected:
    // Starts the program on the caption page under openbox and waits until the bar is in.
    nlohmann::json open_caption_page() {
        m_service.serve_as_sign_in_page("caption_presses.html");
        start_desktop({1920, 1080}, WindowManager::openbox);
        auto program = launch_program();
        EXPECT_TRUE(program) << program.error().message;
        if (program) m_program.emplace(std::move(*program));
        auto window = main_window();
        EXPECT_TRUE(window) << window.error().message;
        if (window) m_window.emplace(std::move(*window));
        auto ready = next_report("ready");
        EXPECT_TRUE(ready) << ready.error().message;
        return ready ? *ready : nlohmann::json();
    }

    WindowGeometry place_now() { return e2e::place_now(*m_window); }

    // The window's place once `done` holds for it, or the last place seen after MOVE_LIMIT.
    template <typename Done>
    WindowGeometry wait_for_place(Done done) {
        return e2e::wait_for_place(*m_window, done, MOVE_LIMIT);
    }

    // Whether the window manager's state reaches `wanted` within MOVE_LIMIT.
    bool wait_for_state(Result<bool> (XWindow::*state)() const, bool wanted) {
        return test::eventually([&] {
            Result<bool> now = ((*m_window).*state)();
            return now && *now == wanted;
        }, MOVE_LIMIT);
    }

    std::optional<test::ChildProcess> m_program;
    std::optional<XWindow> m_window;
};

struct PressCase {
    const char* what;
    const char* place;  // a place the page reported, or nullptr for page content at (PLAIN_X, y)
    int y;
    int button;
    const char* target;  // what the page saw pressed
    bool drags;
};

// Presses in and below the band, with the left button held while the pointer moves 120 px right
// and 80 px down. Only a main-button press on page content less than 32 px from the top is the
// caption: it is the window manager's move, and the window follows the pointer.
TEST_F(CaptionTest, APressLessThan32PixelsFromTheTopOnPageContentMovesTheWindow) {
    nlohmann::json ready = open_caption_page();
    ASSERT_TRUE(m_window);
    const PressCase cases[] = {
        {"page content 31 px down", nullptr, 31, 1, "body", true},
        {"page content 32 px down", nullptr, 32, 1, "body", false},
        {"the right button 31 px down", nullptr, 31, 3, "body", false},
        {"a link in the band", "link", 0, 1, "link", false},
        {"a form field in the band", "input", 0, 1, "input", false},
        {"an element with the role button", "role", 0, 1, "role", false},
        {"text inside a button", "in-button", 0, 1, "in-button", false},
        {"page content 6 px down, just below the resize edge", nullptr, 6, 1, "body", true},
    };
    constexpr int dx = 120;
    constexpr int dy = 80;
    for (const PressCase& press : cases) {
        SCOPED_TRACE(press.what);
        int x = PLAIN_X;
        int y = press.y;
        if (press.place) {
            x = ready["places"][press.place][0].get<int>();
            y = ready["places"][press.place][1].get<int>();
            ASSERT_LT(y, 32);
        }
        const WindowGeometry before = place_now();
        const int screen_x = before.x + x;
        const int screen_y = before.y + y;
        ASSERT_TRUE(m_window->press_at(x, y, press.button));
        auto seen = next_report("press");
        ASSERT_TRUE(seen) << seen.error().message;
        EXPECT_EQ(seen->value("target", "?"), press.target);
        EXPECT_EQ(seen->value("button", -1), press.button - 1);  // the page counts from the main button, 0
        EXPECT_EQ(seen->value("clientY", -1), y);
        EXPECT_EQ(seen->value("cancelled", !press.drags), press.drags);
        if (press.drags) {
            // The move starts when the page's command has reached the window manager: until the
            // window follows a one-pixel wiggle, the pointer stays where it was pressed.
            int wiggle = 0;
            WindowGeometry following = wait_for_place([&](const WindowGeometry& now) {
                EXPECT_TRUE(m_window->pointer_to(screen_x + (++wiggle % 2), screen_y));
                return !same_place(now, before);
            });
            ASSERT_FALSE(same_place(following, before)) << "the window never followed the pointer";
        }
        ASSERT_TRUE(m_window->pointer_to(screen_x + dx / 2, screen_y + dy / 2));
        ASSERT_TRUE(m_window->pointer_to(screen_x + dx, screen_y + dy));
        if (press.drags) {
            // Where the move began is the pressed point or one pixel right of it.
            WindowGeometry moved = wait_for_place([&](const WindowGeometry& now) {
                return std::abs(now.x - (before.x + dx)) <= 1 && now.y == before.y + dy;
            });
            EXPECT_LE(std::abs(moved.x - (before.x + dx)), 1) << moved.x << " from " << before.x;
            EXPECT_EQ(moved.y, before.y + dy) << "from " << before.y;
        }
        ASSERT_TRUE(m_window->release(press.button));
        if (!press.drags) {
            // The press was not cancelled, so no command went out that could move the window.
            WindowGeometry after = place_now();
            EXPECT_TRUE(same_place(after, before)) << after.x << "," << after.y << " from " << before.x << ","
                                                   << before.y;
        }
    }
}

struct ToggleStep {
    const char* button;  // the place of the caption button clicked, or nullptr for a double click
    int x;               // where in the band the double click is
    bool maximized;      // the window manager's state afterwards
    const char* glyph;   // the second button's text afterwards
};

// A double click in the band and the second button both maximise and restore the window, and
// the second button shows the state; the first button minimises it and the third ends the
// program.
TEST_F(CaptionTest, ADoubleClickInTheBandAndTheThreeButtonsDriveTheWindow) {
    nlohmann::json ready = open_caption_page();
    ASSERT_TRUE(m_window);
    EXPECT_EQ(ready.value("glyph", "?"), "e922");
    nlohmann::json places = ready["places"];
    auto maximized = m_window->is_maximized();
    ASSERT_TRUE(maximized) << maximized.error().message;
    ASSERT_FALSE(*maximized);
    // Each double click is far enough from the one before that the engine does not count its
    // presses as the third and fourth of one click series, however soon it follows.
    const ToggleStep steps[] = {
        {nullptr, PLAIN_X, true, "e923"},
        {nullptr, PLAIN_X + 40, false, "e922"},
        {"internal_toggle_maximize", 0, true, "e923"},
        {"internal_toggle_maximize", 0, false, "e922"},
    };
    for (const ToggleStep& step : steps) {
        SCOPED_TRACE(step.button ? step.button : "double click at " + std::to_string(step.x));
        if (step.button) {
            ASSERT_TRUE(m_window->click(places[step.button][0].get<int>(), places[step.button][1].get<int>()));
        } else {
            ASSERT_TRUE(m_window->click(step.x, 16, 2));
        }
        EXPECT_TRUE(wait_for_state(&XWindow::is_maximized, step.maximized));
        auto glyph = next_report("glyph");
        ASSERT_TRUE(glyph) << glyph.error().message;
        EXPECT_EQ(glyph->value("glyph", "?"), step.glyph);
        places = (*glyph)["places"];
    }

    // Minimised, the page is hidden and the program goes on; brought back, the page is shown
    // again and takes the click on the close button.
    ASSERT_TRUE(m_window->click(places["minimize"][0].get<int>(), places["minimize"][1].get<int>()));
    EXPECT_TRUE(wait_for_state(&XWindow::is_minimized, true));
    auto hidden = next_report("visibility");
    ASSERT_TRUE(hidden) << hidden.error().message;
    EXPECT_EQ(hidden->value("state", "?"), "hidden");
    EXPECT_TRUE(m_program->running());
    ASSERT_TRUE(m_window->activate());
    EXPECT_TRUE(wait_for_state(&XWindow::is_minimized, false));
    auto shown = next_report("visibility");
    ASSERT_TRUE(shown) << shown.error().message;
    EXPECT_EQ(shown->value("state", "?"), "visible");
    ASSERT_TRUE(m_window->click(places["close"][0].get<int>(), places["close"][1].get<int>()));
    EXPECT_EQ(m_program->wait_for_exit(EXIT_LIMIT), std::optional<int>(0));
    m_program.reset();
}

}  // namespace
}  // namespace velko::e2e
