// The program's life as a user sees it: closing the window ends it cleanly, the sign-in cookie
// outlives a restart, and without a display it stops at once with its start-up error.
#include "harness/e2e_fixture.h"
#include "support/file_contents.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace velko::e2e {
namespace {

class LifecycleTest : public E2eTest {
protected:
    // Closes window "main" the way its close button would and gives the program's exit code.
    std::optional<int> close_main_window(test::ChildProcess& program) {
        auto window = main_window();
        EXPECT_TRUE(window) << window.error().message;
        if (!window) return std::nullopt;
        Status closed = window->close_through_window_manager();
        EXPECT_TRUE(closed) << closed.error().message;
        return program.wait_for_exit(EXIT_LIMIT);
    }

    // Starts the program on a page that reports once it has loaded, and waits for the report;
    // use with ASSERT_NO_FATAL_FAILURE.
    void start_on_loaded_page(std::optional<test::ChildProcess>& program) {
        ASSERT_NO_FATAL_FAILURE(start_desktop({1920, 1080}, WindowManager::openbox));
        m_service.serve_as_sign_in_page("loaded.html");
        auto launched = launch_program();
        ASSERT_TRUE(launched) << launched.error().message;
        program.emplace(std::move(*launched));
        auto report = next_report();
        ASSERT_TRUE(report) << report.error().message;
    }
};

TEST_F(LifecycleTest, ClosingTheWindowEndsTheProgramWithZero) {
    std::optional<test::ChildProcess> program;
    ASSERT_NO_FATAL_FAILURE(start_on_loaded_page(program));
    EXPECT_EQ(close_main_window(*program), std::optional<int>(0)) << program_stderr(1);
}

TEST_F(LifecycleTest, CookieSetByThePageOutlivesARestart) {
    ASSERT_NO_FATAL_FAILURE(start_desktop({1920, 1080}, WindowManager::openbox));
    m_service.serve_as_sign_in_page("cookie.html");

    auto first = launch_program();
    ASSERT_TRUE(first) << first.error().message;
    auto set = next_report();
    ASSERT_TRUE(set) << set.error().message;
    EXPECT_EQ(set->value("before", "?"), "");
    EXPECT_EQ(set->value("after", "?"), "velko_e2e_kept=yes");
    ASSERT_EQ(close_main_window(*first), std::optional<int>(0)) << program_stderr(1);
    first->end_group();

    auto second = launch_program();
    ASSERT_TRUE(second) << second.error().message;
    auto kept = next_report();
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(kept->value("before", "?"), "velko_e2e_kept=yes");
}

// The names in `folder` that begin with `prefix`.
std::vector<std::string> names_starting(const std::filesystem::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What runs of the program leave in the temporary folder and beside the window-state file: a
// start removes what processes that are gone left (a killed process cannot clean up), keeps
// what running ones hold, and a run that ends leaves nothing of its own.
TEST_F(LifecycleTest, AStartRemovesTheLeftoversOfEndedProcessesAndTheExitItsOwn) {
    const pid_t ended_id = test::ended_process_id();
    ASSERT_GT(ended_id, 0);
    const std::string ended = std::to_string(ended_id);
    const std::string running = std::to_string(::getpid());
    const std::filesystem::path temp = m_sandbox->temp_dir();
    for (const std::string& owner : {ended, running}) {
        std::filesystem::create_directories(temp / ("velko-guard-" + owner + "-Ab12cd"));
        test::write_file((temp / ("velko-guard-" + owner + "-Ab12cd") / "socket").string(), "");
    }
    const std::filesystem::path config = m_sandbox->app_config_folder();
    std::filesystem::create_directories(config);
    for (const std::string& owner : {ended, running}) {
        test::write_file((config / (".window-state.json.tmp-" + owner + "-0")).string(), "{");
    }

    std::optional<test::ChildProcess> program;
    ASSERT_NO_FATAL_FAILURE(start_on_loaded_page(program));
    const std::string own = "velko-guard-" + std::to_string(program->pid()) + "-";
    EXPECT_EQ(names_starting(temp, "velko-guard-" + ended), std::vector<std::string>{});
    EXPECT_EQ(names_starting(temp, "velko-guard-" + running),
              std::vector<std::string>{"velko-guard-" + running + "-Ab12cd"});
    EXPECT_EQ(names_starting(temp, own).size(), 1u);
    EXPECT_EQ(names_starting(config, ".window-state.json.tmp-"),
              std::vector<std::string>{".window-state.json.tmp-" + running + "-0"});

    EXPECT_EQ(close_main_window(*program), std::optional<int>(0)) << program_stderr(1);
    EXPECT_EQ(names_starting(temp, own), std::vector<std::string>{});
    EXPECT_EQ(names_starting(temp, "velko-guard-" + running).size(), 1u);
}

TEST_F(LifecycleTest, WithoutADisplayEndsWith101AndSaysWhy) {
    // No desktop is started, so neither DISPLAY nor WAYLAND_DISPLAY reaches the program.
    auto program = launch_program();
    ASSERT_TRUE(program) << program.error().message;
    EXPECT_EQ(program->wait_for_exit(EXIT_LIMIT), std::optional<int>(101));

    // The fatal error is a panic on the main thread: its report names the thread and the place,
    // then gives the message, which is the lead text followed by the reason.
    std::string error = program_stderr(1);
    const std::string lead = "error while running Velko Email: ";
    std::size_t at = error.find(lead);
    ASSERT_NE(at, std::string::npos) << error;
    EXPECT_TRUE(at == 0 || error[at - 1] == '\n') << error;
    std::string reason = error.substr(at + lead.size());
    EXPECT_NE(reason.substr(0, reason.find('\n')).find_first_not_of(' '), std::string::npos)
        << error;
}

}  // namespace
}  // namespace velko::e2e
