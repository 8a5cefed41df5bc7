#pragma once

#include "support/child_process.h"
#include "page_service.h"
#include "sandbox.h"
#include "x_session.h"
#include "x_window.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velko::e2e {

inline constexpr auto REPORT_LIMIT = std::chrono::seconds(60);
inline constexpr auto WINDOW_LIMIT = std::chrono::seconds(30);
inline constexpr auto EXIT_LIMIT = std::chrono::seconds(30);

// One end-to-end test: its own user folders, the local service on its fixed port, and, when the
// test asks for one, its own X desktop. Whatever the test started is ended when it finishes,
// the program first.
class E2eTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Starts the X desktop; use with ASSERT_NO_FATAL_FAILURE.
    void start_desktop(ScreenSize screen, WindowManager manager);

    // Starts the real program (m_program_file) with the sandbox's user and, when there is a
    // desktop, its display, and with `arguments` after its own path.
    Result<test::ChildProcess> launch_program(const std::vector<std::string>& arguments = {});
    // What the program wrote to standard error in its `run`-th start (counted from 1).
    std::string program_stderr(int run) const;

    // The next report of the page; a failure says what the program wrote to standard error.
    Result<nlohmann::json> next_report();
    // The next report whose "stage" is `stage`; the others that come first are kept, in their
    // order, for the next calls of either form.
    Result<nlohmann::json> next_report(std::string_view stage);
    Result<XWindow> main_window();
    // Serves `page` as the sign-in page, starts the program and waits for the page's first
    // report and for window "main"; use with ASSERT_NO_FATAL_FAILURE.
    void start_program_on(const std::string& page, std::optional<test::ChildProcess>& program,
                          std::optional<XWindow>& window);
    // Waits until the screen shows `window` drawn: its client area holds text, many colours and
    // not one block of a single colour.
    Status wait_until_drawn(const XWindow& window);
    // The environment that reaches the test's X desktop (DISPLAY and the session bus).
    std::vector<std::string> session_env() const;
    void write_zoom_file(std::string_view content);

    // The executable that launch_program starts: the build's own, unless a test starts a copy.
    std::filesystem::path m_program_file;
    // False: the service is not started with the test, which starts it when it likes.
    bool m_service_from_start = true;
    // Ended in the reverse order: the desktop, then the service, then the folders.
    std::unique_ptr<Sandbox> m_sandbox;
    PageService m_service;
    std::unique_ptr<XSession> m_session;

private:
    int m_runs = 0;
    std::deque<nlohmann::json> m_kept_reports;
};

}  // namespace velko::e2e
