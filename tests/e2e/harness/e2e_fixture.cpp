#include "e2e_fixture.h"

#include "screen_image.h"
#include "support/file_contents.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace velko::e2e {

void E2eTest::SetUp() {
    auto sandbox = Sandbox::create();
    ASSERT_TRUE(sandbox) << sandbox.error().message;
    m_sandbox = std::move(*sandbox);
    m_program_file = VELKO_PROGRAM_FILE;
    if (m_service_from_start) m_service.start();
}

void E2eTest::start_desktop(ScreenSize screen, WindowManager manager) {
    auto session = XSession::start(screen, manager, *m_sandbox);
    ASSERT_TRUE(session) << session.error().message;
    m_session = std::move(*session);
}

Result<test::ChildProcess> E2eTest::launch_program(const std::vector<std::string>& arguments) {
    ++m_runs;
    std::vector<std::string> env = base_env();
    for (const std::string& entry : m_sandbox->env()) env.push_back(entry);
    if (m_session) {
        for (const std::string& entry : m_session->env()) env.push_back(entry);
    }
    std::string run = std::to_string(m_runs);
    std::vector<std::string> argv = {m_program_file.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::ChildProcess::spawn({
        .argv = argv,
        .env = env,
        .stdout_path = (m_sandbox->root() / ("program-" + run + ".out")).string(),
        .stderr_path = (m_sandbox->root() / ("program-" + run + ".err")).string(),
    });
}

std::string E2eTest::program_stderr(int run) const {
    std::ifstream in(m_sandbox->root() / ("program-" + std::to_string(run) + ".err"));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Result<nlohmann::json> E2eTest::next_report() {
    if (!m_kept_reports.empty()) {
        nlohmann::json kept = std::move(m_kept_reports.front());
        m_kept_reports.pop_front();
        return kept;
    }
    auto report = m_service.next_report(REPORT_LIMIT);
    if (report) return report;
    return make_error(report.error().message + " (sign-in page asked for " +
                      std::to_string(m_service.sign_in_requests()) + " times; the program's " +
                      "standard error: " + program_stderr(m_runs) + ")");
}

Result<nlohmann::json> E2eTest::next_report(std::string_view stage) {
    for (auto it = m_kept_reports.begin(); it != m_kept_reports.end(); ++it) {
        if (it->value("stage", "") != stage) continue;
        nlohmann::json kept = std::move(*it);
        m_kept_reports.erase(it);
        return kept;
    }
    for (;;) {
        auto report = m_service.next_report(REPORT_LIMIT);
        if (!report) {
            return make_error(report.error().message + " of the stage \"" + std::string(stage) +
                              "\" (the program's standard error: " + program_stderr(m_runs) + ")");
        }
        if (report->value("stage", "") == stage) return report;
        m_kept_reports.push_back(std::move(*report));
    }
}

std::vector<std::string> E2eTest::session_env() const {
    std::vector<std::string> env = base_env();
    if (m_session) {
        for (const std::string& entry : m_session->env()) env.push_back(entry);
    }
    return env;
}

Status E2eTest::wait_until_drawn(const XWindow& window) {
    // The fewest colours a few words of smoothed text on a plain ground show.
    constexpr std::size_t DRAWN_COLOURS = 16;
    if (!m_session) return make_error("no desktop was started");
    auto place = window.geometry();
    if (!place) return place.error();
    return wait_for_drawn_area(m_session->screen_file(), *place, DRAWN_COLOURS, WINDOW_LIMIT);
}

Result<XWindow> E2eTest::main_window() {
    if (!m_session) return make_error("no desktop was started");
    return XWindow::find_by_title("Velko Email", session_env(), WINDOW_LIMIT);
}

void E2eTest::start_program_on(const std::string& page, std::optional<test::ChildProcess>& program,
                               std::optional<XWindow>& window) {
    m_service.serve_as_sign_in_page(page);
    auto launched = launch_program();
    ASSERT_TRUE(launched) << launched.error().message;
    program.emplace(std::move(*launched));
    auto report = next_report();
    ASSERT_TRUE(report) << report.error().message;
    auto found = main_window();
    ASSERT_TRUE(found) << found.error().message;
    window.emplace(std::move(*found));
}

void E2eTest::write_zoom_file(std::string_view content) {
    std::filesystem::create_directories(m_sandbox->app_config_folder());
    test::write_file((m_sandbox->app_config_folder() / "zoom-1").string(), content);
}

}  // namespace velko::e2e
