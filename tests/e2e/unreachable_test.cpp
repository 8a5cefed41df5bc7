// Window "main" started while the service cannot be reached: it shows the program's own page for
// the failed load, whose caption bar moves and closes the window like any page's, and it loads
// the sign-in page by itself once the service answers.
#include "harness/e2e_fixture.h"

#include <cstdlib>
#include <thread>

namespace velko::e2e {
namespace {

using namespace std::chrono_literals;

// A point of the caption band on plain band (no button, no text), and the width of a caption button.
constexpr int BAND_X = 300;
constexpr int BAND_Y = 16;
constexpr int BUTTON_WIDTH = 46;

class UnreachableServiceTest : public E2eTest {
protected:
    UnreachableServiceTest() { m_service_from_start = false; }

    // Starts the program with the service down and waits until the screen shows the page the
    // window has for the failed load; use with ASSERT_NO_FATAL_FAILURE.
    void start_without_service(WindowManager manager) {
        ASSERT_NO_FATAL_FAILURE(start_desktop({1920, 1080}, manager));
        auto program = launch_program();
        ASSERT_TRUE(program) << program.error().message;
        m_program.emplace(std::move(*program));
        auto window = main_window();
        ASSERT_TRUE(window) << window.error().message;
        m_window.emplace(std::move(*window));
        auto drawn = wait_until_drawn(*m_window);
        ASSERT_TRUE(drawn) << drawn.error().message;
    }

    WindowGeometry place_now() { return e2e::place_now(*m_window); }

    // The window's place once `done` holds for it, or the last place seen after WINDOW_LIMIT.
    template <typename Done>
    WindowGeometry wait_for_place(Done done) {
        return e2e::wait_for_place(*m_window, done, WINDOW_LIMIT);
    }

    std::optional<test::ChildProcess> m_program;
    std::optional<XWindow> m_window;
};

TEST_F(UnreachableServiceTest, TheCaptionBarOfThePageForTheFailedLoadMovesAndClosesTheWindow) {
    ASSERT_NO_FATAL_FAILURE(start_without_service(WindowManager::openbox));

    // A press on the band, held while the pointer moves: the window follows it. The program
    // tries the service again now and then, and a press the moment a try starts can go
    // unanswered (the try stops the page's request in flight), so a press that moves nothing
    // within a few seconds is let go and made again, as a user would.
    const WindowGeometry before = place_now();
    const int screen_x = before.x + BAND_X;
    const int screen_y = before.y + BAND_Y;
    bool follows = false;
    for (int press = 0; press < 3 && !follows; ++press) {
        ASSERT_TRUE(m_window->press_at(BAND_X, BAND_Y, 1));
        auto deadline = std::chrono::steady_clock::now() + 5s;
        for (int wiggle = 0; !follows && std::chrono::steady_clock::now() < deadline; ++wiggle) {
            ASSERT_TRUE(m_window->pointer_to(screen_x + (wiggle + 1) % 2, screen_y));
            WindowGeometry now = place_now();
            follows = now.x != before.x || now.y != before.y;
            std::this_thread::sleep_for(50ms);
        }
        if (!follows) {
            ASSERT_TRUE(m_window->release(1));
        }
    }
    ASSERT_TRUE(follows) << "the window never followed the pointer";
    ASSERT_TRUE(m_window->pointer_to(screen_x + 120, screen_y + 80));
    WindowGeometry moved = wait_for_place([&](const WindowGeometry& now) { return now.y == before.y + 80; });
    ASSERT_TRUE(m_window->release(1));
    EXPECT_LE(std::abs(moved.x - (before.x + 120)), 1) << moved.x << " from " << before.x;
    EXPECT_EQ(moved.y, before.y + 80) << "from " << before.y;

    // The bar's last button closes the window, and the program ends as it does when closed (a
    // click lost to a try of the service is made again, as above).
    std::optional<int> exit_code;
    for (int click = 0; click < 3 && !exit_code; ++click) {
        // A window already on its way out takes no click.
        if (!m_window->click(moved.width - BUTTON_WIDTH / 2, BAND_Y)) break;
        exit_code = m_program->wait_for_exit(5s);
    }
    if (!exit_code) exit_code = m_program->wait_for_exit(EXIT_LIMIT);
    EXPECT_EQ(exit_code, std::optional<int>(0)) << program_stderr(1);
}

TEST_F(UnreachableServiceTest, TheSignInPageLoadsByItselfOnceTheServiceAnswers) {
    m_service.serve_as_sign_in_page("loaded.html");
    ASSERT_NO_FATAL_FAILURE(start_without_service(WindowManager::none));
    m_service.start();
    // The longest wait between two tries is a minute.
    auto loaded = next_report();
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->value("loaded", false), true) << loaded->dump();
    EXPECT_TRUE(m_program->running());
}

}  // namespace
}  // namespace velko::e2e
