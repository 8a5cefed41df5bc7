// What the main frame of window "main" may load, seen from outside: refused navigations never
// reach their server and go to the desktop's default program instead; frames of the page are
// not judged.
#include "support/eventually.h"
#include "harness/e2e_fixture.h"
#include "harness/link_recorder.h"
#include "harness/outside_server.h"

#include "support/https_server.h"

#include <algorithm>
#include <filesystem>
#include <thread>

namespace velko::e2e {
namespace {

using namespace std::chrono_literals;

// The links the recording program got, once `count` of them are there (or after 15 s).
std::vector<std::string> wait_for_links(const Sandbox& sandbox, std::size_t count) {
    std::vector<std::string> links;
    test::eventually([&] { return (links = recorded_links(sandbox)).size() >= count; }, 15s, 100ms);
    return links;
}

class NavigationTest : public E2eTest {
protected:
    // Starts the program under openbox on the sign-in page being served, waits for the page's
    // first report and clicks in the window where it says (its "x" and "y").
    void start_and_click(std::optional<test::ChildProcess>& program, nlohmann::json& loaded) {
        ASSERT_NO_FATAL_FAILURE(start_desktop({1920, 1080}, WindowManager::openbox));
        auto launched = launch_program();
        ASSERT_TRUE(launched) << launched.error().message;
        program.emplace(std::move(*launched));
        auto report = next_report();
        ASSERT_TRUE(report) << report.error().message;
        loaded = *report;
        auto window = main_window();
        ASSERT_TRUE(window) << window.error().message;
        ASSERT_TRUE(window->click(loaded["x"].get<int>(), loaded["y"].get<int>()));
    }
};

// The pop-up of the outside host shows that the engine does reach that server, through its
// certificate check; the post and the redirect to the same server never do.
TEST_F(NavigationTest, ARefusedFormPostAndRedirectNeverReachTheOutsideServer) {
    OutsideServer outside(OutsideServer::Scheme::https);
    m_service.set_placeholder("OUTSIDE", outside.base_url());
    m_service.serve_as_sign_in_page("guard.html");
    ASSERT_TRUE(install_link_recorder(*m_sandbox));
    std::optional<test::ChildProcess> program;
    nlohmann::json loaded;
    ASSERT_NO_FATAL_FAILURE(start_and_click(program, loaded));
    const std::string page_id = loaded.value("id", "?");

    for (const char* stage : {"after-click", "after-post", "after-redirect"}) {
        auto report = next_report();
        if (!report) {
            for (auto& r : outside.requests()) std::cerr << "OUTSIDE " << r << "\n";
            for (auto& r : recorded_links(*m_sandbox)) std::cerr << "LINK " << r << "\n";
            std::cerr << "LOADED " << loaded.dump() << "\n";
        }
        ASSERT_TRUE(report) << report.error().message;
        EXPECT_EQ(report->value("stage", "?"), stage);
        // Still the first page: nothing replaced it.
        EXPECT_EQ(report->value("id", "?"), page_id) << stage;
    }
    EXPECT_EQ(m_service.sign_in_requests(), 1);
    auto popup = XWindow::find_by_title("Authorize", session_env(), WINDOW_LIMIT);
    EXPECT_TRUE(popup) << popup.error().message;
    std::vector<std::string> requests = outside.requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), "GET /authorize"), requests.end());
    for (const std::string& request : requests) {
        EXPECT_TRUE(request == "GET /authorize" || request == "GET /framed") << request;
    }
    // The frame was not judged: it went to no default program.
    EXPECT_EQ(wait_for_links(*m_sandbox, 2),
              (std::vector<std::string>{outside.base_url() + "/post", outside.base_url() + "/bounced"}));
}

// A frame of another origin in the service's page (another port of the service's host, whose
// certificate the engine already trusts), once the user has clicked in it, points the window's
// top at a blob document it made, at an address of the bridge's scheme and at the zoom address
// of the zoom keys: window "main" keeps the service's page through all three, unzoomed.
TEST_F(NavigationTest, AnOutsideFramePutsNoDocumentOfItsOwnIntoTheMainFrame) {
    test::HttpsServer frame_host;
    std::string frame = PageService::page_text(
        "outside_frame_child.html", {{"{{report}}", "https://localhost:" + std::to_string(SERVICE_PORT) + "/report"}});
    frame_host.server().Get("/frame", [frame](const httplib::Request&, httplib::Response& response) {
        response.set_content(frame, "text/html; charset=utf-8");
    });
    frame_host.start();
    m_service.serve_as_sign_in_page(
        "outside_frame.html", {{"{{frame}}", "https://localhost:" + std::to_string(frame_host.port()) + "/frame"}});
    std::optional<test::ChildProcess> program;
    nlohmann::json loaded;
    ASSERT_NO_FATAL_FAILURE(start_and_click(program, loaded));
    const std::string page_id = loaded.value("id", "?");

    for (const char* stage : {"after-blob", "after-ipc", "after-zoom"}) {
        auto report = next_report();
        ASSERT_TRUE(report) << report.error().message << " waiting for " << stage;
        EXPECT_EQ(report->value("stage", "?"), stage);
        EXPECT_EQ(report->value("id", "?"), page_id) << stage;
        EXPECT_EQ((*report)["innerWidth"], loaded["innerWidth"]) << stage;
    }
    EXPECT_TRUE(program->running());
    EXPECT_FALSE(std::filesystem::exists(m_sandbox->app_config_folder() / "zoom-1"));
}

}  // namespace
}  // namespace velko::e2e
