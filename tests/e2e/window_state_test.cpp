// Window "main" comes back where the user left it: its place, size and maximised state survive a
// normal exit in ".window-state.json", and neither a damaged file nor a killed process costs
// more than that run's changes.
#include "support/eventually.h"
#include "harness/e2e_fixture.h"
#include "support/file_contents.h"

#include <signal.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

namespace velko::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto SETTLE_LIMIT = 10s;

bool same(const WindowGeometry& a, const WindowGeometry& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string describe(const WindowGeometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) + "+" +
           std::to_string(g.y);
}

// One record of the file, in the file's own form.
std::string record(int width, int height, int x, int y, int prev_x, int prev_y, bool maximized) {
    std::ostringstream text;
    text << "{\"width\": " << width << ", \"height\": " << height << ", \"x\": " << x << ", \"y\": " << y
         << ", \"prev_x\": " << prev_x << ", \"prev_y\": " << prev_y
         << ", \"maximized\": " << (maximized ? "true" : "false")
         << ", \"visible\": true, \"decorated\": true, \"fullscreen\": false}";
    return text.str();
}

class WindowStateTest : public E2eTest {
protected:
    std::filesystem::path state_file() const { return m_sandbox->app_config_folder() / ".window-state.json"; }

    void write_state_file(const std::string& content) {
        std::filesystem::create_directories(m_sandbox->app_config_folder());
        test::write_file(state_file().string(), content);
    }

    std::string read_state_file() const { return test::read_file(state_file().string()); }

    // Starts the program and waits until its page has loaded, by which time the window has been
    // restored, fitted and shown.
    // Splits the screen into monitors, each "NAME W/MMxH/MM+X+Y OUTPUT" as xrandr --setmonitor
    // takes them.
    void set_monitors(const std::vector<std::vector<std::string>>& monitors) {
        std::vector<std::string> env = base_env();
        for (const std::string& entry : m_session->env()) env.push_back(entry);
        for (const std::vector<std::string>& monitor : monitors) {
            std::vector<std::string> argv = {"xrandr", "--setmonitor"};
            argv.insert(argv.end(), monitor.begin(), monitor.end());
            auto done = test::run_command(argv, env);
            ASSERT_TRUE(done) << done.error().message;
        }
        auto listed = test::run_command({"xrandr", "--listmonitors"}, env);
        ASSERT_TRUE(listed) << listed.error().message;
        ASSERT_EQ(listed->substr(0, listed->find('\n')), "Monitors: " + std::to_string(monitors.size())) << *listed;
    }

    void start_program() {
        ++m_launches;
        ASSERT_NO_FATAL_FAILURE(start_program_on("loaded.html", m_program, m_window));
    }

    // Closes the window as its close button would and waits for the normal exit.
    void close_program() {
        ASSERT_TRUE(m_window->close_through_window_manager());
        EXPECT_EQ(m_program->wait_for_exit(EXIT_LIMIT), std::optional<int>(0)) << program_stderr(runs());
        m_program.reset();
        m_window.reset();
    }

    // Waits until the window's geometry is `expected`; the last one seen otherwise.
    WindowGeometry settle_at(const WindowGeometry& expected) {
        return settle([&](const WindowGeometry& g) { return same(g, expected); });
    }

    WindowGeometry settle(const std::function<bool(const WindowGeometry&)>& done) {
        return wait_for_place(*m_window, done, SETTLE_LIMIT);
    }

    bool settle_maximized(bool maximized) {
        return test::eventually([&] {
            auto now = m_window->is_maximized();
            return now && *now == maximized;
        }, SETTLE_LIMIT);
    }

    int runs() const { return m_launches; }

    int m_launches = 0;
    std::optional<test::ChildProcess> m_program;
    std::optional<XWindow> m_window;
};

TEST_F(WindowStateTest, MovedAndResizedComesBackThereAfterARestart) {
    ASSERT_NO_FATAL_FAILURE(start_desktop({1920, 1080}, WindowManager::openbox));
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_TRUE(m_window->resize(900, 650));
    ASSERT_TRUE(m_window->move(300, 200));
    const WindowGeometry left{300, 200, 900, 650};
    ASSERT_TRUE(same(settle_at(left), left));
    ASSERT_NO_FATAL_FAILURE(close_program());
    ASSERT_TRUE(std::filesystem::exists(state_file()));

    ASSERT_NO_FATAL_FAILURE(start_program());
    WindowGeometry back = settle_at(left);
    EXPECT_TRUE(same(back, left)) << describe(back);
}

TEST_F(WindowStateTest, MaximisedComesBackMaximisedAndUnmaximisesToItsEarlierPlace) {
    ASSERT_NO_FATAL_FAILURE(start_desktop({1920, 1080}, WindowManager::openbox));
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_TRUE(m_window->resize(800, 600));
    ASSERT_TRUE(m_window->move(200, 150));
    const WindowGeometry before{200, 150, 800, 600};
    ASSERT_TRUE(same(settle_at(before), before));
    ASSERT_TRUE(m_window->set_maximized(true));
    ASSERT_TRUE(settle_maximized(true));
    ASSERT_NO_FATAL_FAILURE(close_program());

    ASSERT_NO_FATAL_FAILURE(start_program());
    EXPECT_TRUE(settle_maximized(true));
    WindowGeometry maximized = settle_at({0, 0, 1920, 1080});
    EXPECT_TRUE(same(maximized, {0, 0, 1920, 1080})) << describe(maximized);
    ASSERT_TRUE(m_window->set_maximized(false));
    WindowGeometry back = settle_at(before);
    EXPECT_TRUE(same(back, before)) << describe(back);
}

TEST_F(WindowStateTest, ARectangleOffEveryMonitorKeepsItsSizeAndMaximisedStateButNotItsPlace) {
    write_state_file("{\"main\": " + record(700, 500, 5000, 4000, 5000, 4000, true) + "}");
    ASSERT_NO_FATAL_FAILURE(start_desktop({1920, 1080}, WindowManager::openbox));
    ASSERT_NO_FATAL_FAILURE(start_program());
    EXPECT_TRUE(settle_maximized(true));
    ASSERT_TRUE(m_window->set_maximized(false));
    WindowGeometry restored = settle([](const WindowGeometry& g) { return g.width == 700 && g.height == 500; });
    EXPECT_EQ(restored.width, 700) << describe(restored);
    EXPECT_EQ(restored.height, 500) << describe(restored);
    // Wherever the desktop put it, it is on the screen.
    EXPECT_TRUE(restored.x >= 0 && restored.x + 700 <= 1920 && restored.y >= 0 && restored.y + 500 <= 1080)
        << describe(restored);
}

// Two monitors on one virtual screen, the second without an output of its own (as a display
// split in two is set up): a window whose top-left corner lies off the screen and only whose
// bottom-right corner lies on the second monitor goes back there. No window manager, so the
// place seen is the one the program asked for.
TEST_F(WindowStateTest, ARectangleWithOnlyItsBottomRightCornerOnTheSecondMonitorIsRestoredThere) {
    write_state_file("{\"main\": " + record(800, 500, -200, 100, 0, 0, false) + "}");
    ASSERT_NO_FATAL_FAILURE(start_desktop({2560, 1424}, WindowManager::none));
    ASSERT_NO_FATAL_FAILURE(set_monitors({{"first", "1280/338x1024/270+1280+0", "screen"},
                                          {"second", "1280/338x1024/270+0+400", "none"}}));

    ASSERT_NO_FATAL_FAILURE(start_program());
    const WindowGeometry saved{-200, 100, 800, 500};
    WindowGeometry restored = settle_at(saved);
    EXPECT_TRUE(same(restored, saved)) << describe(restored);
}

// The set-up fits the window into its own monitor's work area. A restored window that is larger
// than the first monitor but fits the second, where it was, stays as it was saved.
TEST_F(WindowStateTest, ARestoredWindowIsFittedAgainstTheMonitorItWasRestoredTo) {
    write_state_file("{\"main\": " + record(1800, 1000, 1400, 100, 0, 0, false) + "}");
    ASSERT_NO_FATAL_FAILURE(start_desktop({3680, 1400}, WindowManager::none));
    ASSERT_NO_FATAL_FAILURE(set_monitors({{"first", "1280/338x1024/270+0+0", "screen"},
                                          {"second", "2400/635x1400/370+1280+0", "none"}}));

    ASSERT_NO_FATAL_FAILURE(start_program());
    const WindowGeometry saved{1400, 100, 1800, 1000};
    WindowGeometry restored = settle_at(saved);
    EXPECT_TRUE(same(restored, saved)) << describe(restored);
}

TEST_F(WindowStateTest, ADamagedFileIsIgnoredAndReplacedAtTheNextNormalExit) {
    write_state_file("{\"main\": {\"width\": 900, \"height\": 650, \"x\": 300");
    ASSERT_NO_FATAL_FAILURE(start_desktop({1920, 1080}, WindowManager::openbox));
    ASSERT_NO_FATAL_FAILURE(start_program());
    WindowGeometry opened = settle([](const WindowGeometry& g) { return g.width == 1372 && g.height == 848; });
    EXPECT_EQ(opened.width, 1372) << describe(opened);
    EXPECT_EQ(opened.height, 848) << describe(opened);
    ASSERT_NO_FATAL_FAILURE(close_program());

    nlohmann::json saved = nlohmann::json::parse(read_state_file(), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << read_state_file();
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved["main"].value("width", 0), 1372);
    EXPECT_EQ(saved["main"].value("height", 0), 848);
    EXPECT_EQ(saved["main"].value("maximized", true), false);
}

// A large file (records of many other labels, which are all written back) makes the save take a
// while. A first run closes normally and times the way from the close to the end; later runs are
// killed at points spread over that time. Wherever a kill lands, the file is the one from before
// or the complete new one.
TEST_F(WindowStateTest, AProcessKilledAtAnyPointLeavesTheFileAsItWasOrWhole) {
    std::string before = "{\"main\": " + record(900, 650, 300, 200, 0, 0, false);
    const int others = 10000;
    for (int i = 0; i < others; ++i) {
        before += ",\n\"window-" + std::to_string(i) + "\": " + record(640, 480, i, i, 0, 0, false);
    }
    before += "}";
    auto check_whole = [&](const std::string& after, const std::string& when) {
        nlohmann::json saved = nlohmann::json::parse(after, nullptr, false);
        ASSERT_TRUE(saved.is_object()) << "a torn file " << when;
        EXPECT_EQ(saved.size(), static_cast<std::size_t>(others + 1)) << when;
        EXPECT_EQ(saved["main"].value("x", 0), 310) << when;
    };
    ASSERT_NO_FATAL_FAILURE(start_desktop({1920, 1080}, WindowManager::openbox));

    std::chrono::steady_clock::duration to_exit{};
    int kept = 0;
    for (double share : {-1.0, 0.2, 0.5, 0.8, 0.95}) {
        write_state_file(before);
        ASSERT_NO_FATAL_FAILURE(start_program());
        ASSERT_TRUE(m_window->move(310, 210));
        settle_at({310, 210, 900, 650});
        auto closed = std::chrono::steady_clock::now();
        ASSERT_TRUE(m_window->close_through_window_manager());
        if (share < 0) {
            ASSERT_EQ(m_program->wait_for_exit(EXIT_LIMIT), std::optional<int>(0));
            to_exit = std::chrono::steady_clock::now() - closed;
            m_program.reset();
            ASSERT_NO_FATAL_FAILURE(check_whole(read_state_file(), "after a normal exit"));
            continue;
        }
        auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(to_exit * share);
        std::this_thread::sleep_until(closed + delay);
        kill(-m_program->pid(), SIGKILL);
        m_program->wait_for_exit(EXIT_LIMIT);
        m_program.reset();
        std::string after = read_state_file();
        if (after == before) {
            ++kept;
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(check_whole(after, "after a kill " + std::to_string(delay.count()) + " ms after the close"));
    }
    std::printf("close to exit: %lld ms; the file was as before after %d of 4 kills\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(to_exit).count()), kept);
}

}  // namespace
}  // namespace velko::e2e
