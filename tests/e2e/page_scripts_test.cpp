// The page scripts at work in the real program, driven by real keys and clicks: zoom keys, link
// clicks that go to the desktop, downloads, the authorization pop-up over http, and the caption
// bar's place in the page.
#include "support/eventually.h"
#include "harness/e2e_fixture.h"
#include "harness/link_recorder.h"
#include "harness/outside_server.h"
#include "harness/update_offer.h"

#include "support/https_server.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace velko::e2e {
namespace {

using namespace std::chrono_literals;

// The shortest text that reads back as the same double, as the program writes "zoom-1".
std::string shortest(double level) {
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, level).ptr;
    return std::string(text, end);
}

// The whole file, or "" while it does not exist yet.
std::string text_or_empty(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class PageScriptsTest : public E2eTest {
protected:
    // Starts the program on `page` under openbox (which gives the window the focus) and waits
    // for the page's "loaded" report.
    nlohmann::json open_page(const std::string& page) {
        m_service.serve_as_sign_in_page(page);
        EXPECT_TRUE(install_link_recorder(*m_sandbox));
        start_desktop({1920, 1080}, WindowManager::openbox);
        auto program = launch_program();
        EXPECT_TRUE(program) << program.error().message;
        if (program) m_program.emplace(std::move(*program));
        auto report = next_report();
        EXPECT_TRUE(report) << report.error().message;
        auto window = main_window();
        EXPECT_TRUE(window) << window.error().message;
        if (window) m_window.emplace(std::move(*window));
        return report ? *report : nlohmann::json();
    }

    std::string zoom_file() { return text_or_empty(m_sandbox->app_config_folder() / "zoom-1"); }

    // The zoom file once it reads `text`, or what it reads after 10 s.
    std::string wait_for_zoom_file(const std::string& text) {
        std::string now;
        test::eventually([&] { return (now = zoom_file()) == text; }, 10s, 100ms);
        return now;
    }

    std::optional<test::ChildProcess> m_program;
    std::optional<XWindow> m_window;
};

// What the user does in a page that is still loading, and what the program does with it.
struct InputWhileLoading {
    const char* name;
    const char* keys;     // pressed, as xdotool names them; or
    const char* link;     // the link clicked, by its id in the page
    const char* opened;   // the address handed to the desktop's default program, or ""
    const char* zoom;     // what "zoom-1" reads afterwards ("" while there is none)
};

class InputWhileLoadingTest : public PageScriptsTest, public testing::WithParamInterface<InputWhileLoading> {};

// A zoom key pressed, or a link to an outside page or a mail address clicked, while the page is
// still loading (its fetch and its async script held by the server until the input has had its
// effect) leaves its loads alone: the fetch answers, the script runs, the load event fires, and
// the program reports the finished load, so the page is told the update status; the page shows
// the zoom step of a zoom key, and the link has gone to the desktop.
TEST_P(InputWhileLoadingTest, LeavesTheLoadsOfThePageAlone) {
    const InputWhileLoading& input = GetParam();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    test::HttpsServer held_host;
    auto held = [released](std::string type, std::string body) {
        return [released, type, body](const httplib::Request&, httplib::Response& response) {
            released.wait_for(60s);
            response.set_header("Access-Control-Allow-Origin", "*");
            response.set_content(body, type);
        };
    };
    held_host.server().Get("/held", held("text/plain", "answered"));
    held_host.server().Get("/held.js", held("text/javascript", "window.asyncRan = true;"));
    held_host.start();
    m_service.set_placeholder("HELD", "https://localhost:" + std::to_string(held_host.port()));
    auto installer = make_signed_installer(m_sandbox->root(), m_sandbox->root() / "installer-arguments.txt",
                                           64 * 1024, "0.1.29");
    ASSERT_TRUE(installer) << installer.error().message;
    m_service.offer_update("0.1.29", installer->content, installer->signature);

    nlohmann::json loading = open_page("input_while_loading.html");
    ASSERT_TRUE(m_window);
    ASSERT_EQ(loading.value("stage", "?"), "loading") << loading.dump();
    if (*input.keys) {
        ASSERT_TRUE(m_window->press_keys(input.keys));
    } else {
        const nlohmann::json& place = loading["places"][input.link];
        ASSERT_TRUE(m_window->click(place[0].get<int>(), place[1].get<int>()));
    }
    if (*input.zoom) {
        EXPECT_EQ(wait_for_zoom_file(input.zoom), input.zoom);
    }
    std::vector<std::string> opened;
    const std::vector<std::string> expected = *input.opened ? std::vector<std::string>{input.opened}
                                                            : std::vector<std::string>{};
    test::eventually([&] { return (opened = recorded_links(*m_sandbox)) == expected; }, 10s, 100ms);
    EXPECT_EQ(opened, expected);
    release.set_value();

    auto loaded = next_report();
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->value("stage", "?"), "loaded");
    EXPECT_EQ(loaded->value("id", "?"), loading.value("id", "!"));
    EXPECT_EQ(loaded->value("fetch", "?"), "answered");
    EXPECT_EQ(loaded->value("asyncRan", false), true);
    EXPECT_EQ((*loaded)["update"], nlohmann::json({{"version", "0.1.29"}, {"done", 1}}));
    double ratio = (*loaded)["outerWidth"].get<double>() / (*loaded)["innerWidth"].get<double>();
    double zoom = *input.zoom ? std::stod(input.zoom) : 1.0;
    EXPECT_NEAR(ratio, zoom, 0.02 * zoom);
    EXPECT_EQ(zoom_file(), input.zoom);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, InputWhileLoadingTest,
    testing::Values(InputWhileLoading{"ZoomKey", "ctrl+equal", "", "", "1.1"},
                    InputWhileLoading{"OutsideLink", "", "outside", "https://elsewhere.example/page?x=1", ""},
                    InputWhileLoading{"MailLink", "", "mail", "mailto:someone@elsewhere.example", ""}),
    [](const testing::TestParamInfo<InputWhileLoading>& row) { return std::string(row.param.name); });

struct KeyStep {
    const char* keys;      // as xdotool names them
    const char* key;       // the key value the page sees
    const char* action;    // "in", "out", "reset" or "" for nothing
};

TEST_F(PageScriptsTest, ZoomKeysZoomThePageInPlaceAndTheNextStartRestoresTheLevel) {
    nlohmann::json loaded = open_page("keys.html");
    ASSERT_TRUE(m_window);
    const std::string page_id = loaded.value("id", "?");
    const KeyStep steps[] = {
        {"ctrl+equal", "=", "in"},       {"ctrl+shift+equal", "+", "in"}, {"ctrl+minus", "-", "out"},
        {"ctrl+equal", "=", "in"},       {"ctrl+0", "0", "reset"},        {"ctrl+equal", "=", "in"},
        {"ctrl+alt+equal", "=", ""},     {"ctrl+9", "9", ""},             {"equal", "=", ""},
    };
    double level = 1.0;
    std::string text = "";  // no file before the first zoom
    for (const KeyStep& step : steps) {
        ASSERT_TRUE(m_window->press_keys(step.keys));
        auto report = next_report();
        ASSERT_TRUE(report) << step.keys << ": " << report.error().message;
        EXPECT_EQ(report->value("key", "?"), step.key) << step.keys;
        EXPECT_EQ(report->value("cancelled", false), *step.action != '\0') << step.keys;
        // The page was not replaced: the private address never loaded.
        EXPECT_EQ(report->value("id", "?"), page_id) << step.keys;
        if (std::string(step.action) == "in") level = std::min(level + 0.1, 2.0);
        if (std::string(step.action) == "out") level = std::max(level + -0.1, 0.5);
        if (std::string(step.action) == "reset") level = 1.0;
        if (*step.action) text = shortest(level);
        EXPECT_EQ(wait_for_zoom_file(text), text) << step.keys;
        double ratio = (*report)["outerWidth"].get<double>() / (*report)["innerWidth"].get<double>();
        EXPECT_NEAR(ratio, level, 0.02 * level) << step.keys;
    }
    EXPECT_EQ(text, "1.1");

    // A held key repeats, and every repeat zooms one step further.
    ASSERT_TRUE(m_window->hold_keys("ctrl+equal", 2500ms));
    int presses = 0, repeats = 0;
    while (auto report = m_service.next_report(2000ms)) {
        ++presses;
        if (report->value("repeat", false)) ++repeats;
        EXPECT_EQ(report->value("id", "?"), page_id);
    }
    EXPECT_GE(repeats, 2);
    for (int i = 0; i < presses; ++i) level = std::min(level + 0.1, 2.0);
    EXPECT_EQ(wait_for_zoom_file(shortest(level)), shortest(level)) << presses << " presses";
    EXPECT_EQ(m_service.sign_in_requests(), 1);

    // The next start shows the page at the level kept.
    ASSERT_TRUE(m_window->close_through_window_manager());
    ASSERT_EQ(m_program->wait_for_exit(EXIT_LIMIT), std::optional<int>(0));
    m_program.reset();
    auto again = launch_program();
    ASSERT_TRUE(again) << again.error().message;
    auto restored = next_report();
    ASSERT_TRUE(restored) << restored.error().message;
    EXPECT_NEAR((*restored)["outerWidth"].get<double>() / (*restored)["innerWidth"].get<double>(), level,
                0.02 * level);
}

TEST_F(PageScriptsTest, LinkClicksGoToTheDesktopAndDownloadsToTheDownloadFolder) {
    OutsideServer outside(OutsideServer::Scheme::http);
    m_service.set_placeholder("OUTSIDE", outside.base_url());
    std::filesystem::create_directories(m_sandbox->home() / "Downloads");
    nlohmann::json loaded = open_page("links.html");
    ASSERT_TRUE(m_window);
    const std::string page_id = loaded.value("id", "?");
    for (const char* link : {"outside", "mail", "blank", "picture", "insecure", "download"}) {
        const nlohmann::json& place = loaded["places"][link];
        ASSERT_TRUE(m_window->click(place[0].get<int>(), place[1].get<int>())) << link;
        auto report = next_report();
        ASSERT_TRUE(report) << link << ": " << report.error().message;
        EXPECT_EQ(report->value("link", "?"), link);
        EXPECT_EQ(report->value("id", "?"), page_id) << link;
    }
    std::vector<std::string> expected = {
        "https://elsewhere.example/page?x=1",
        "mailto:someone@elsewhere.example",
        "https://localhost:" + std::to_string(SERVICE_PORT) + "/pages/loaded.html",
        "https://elsewhere.example/picture",
        outside.base_url() + "/authorize",
    };
    std::vector<std::string> links;
    test::eventually([&] { return (links = recorded_links(*m_sandbox)).size() >= expected.size(); }, 15s, 100ms);
    std::sort(links.begin(), links.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(links, expected);
    // Nothing opened inside: no page was replaced, no pop-up was asked of the http server.
    EXPECT_EQ(m_service.sign_in_requests(), 1);
    EXPECT_TRUE(outside.requests().empty());
    EXPECT_FALSE(XWindow::find_by_title("Authorize", session_env(), 1s));

    std::filesystem::path saved = m_sandbox->home() / "Downloads" / "welcome.txt";
    test::eventually([&] { return !text_or_empty(saved).empty(); }, 10s, 100ms);
    EXPECT_EQ(text_or_empty(saved), "Welcome to Velko Email.\n");
}

TEST_F(PageScriptsTest, TheCaptionBarIsInTheBodySoonAfterItExistsAndAgainAfterANewBody) {
    m_service.serve_as_sign_in_page("caption.html");
    ASSERT_NO_FATAL_FAILURE(start_desktop({1920, 1080}, WindowManager::none));
    auto program = launch_program();
    ASSERT_TRUE(program) << program.error().message;
    for (const char* stage : {"first", "replaced"}) {
        auto report = next_report();
        ASSERT_TRUE(report) << report.error().message;
        EXPECT_EQ(report->value("stage", "?"), stage);
        // By the page's first tick of 500 ms (what the time is on an idle machine: under 600 ms).
        EXPECT_EQ((*report)["ticksBefore"].get<int>(), 0) << stage << ", after " << (*report)["delay"] << " ms";
        EXPECT_EQ(report->value("rootClasses", "?"), "titlebar titlebar-win") << stage;
        EXPECT_TRUE(report->value("inBody", false)) << stage;
        EXPECT_TRUE(report->value("last", false)) << stage;
        nlohmann::json expected = nlohmann::json::parse(R"([
            {"c": "minimize", "className": "", "label": "Minimise", "text": "e921", "attributes": 2},
            {"c": "internal_toggle_maximize", "className": "", "label": "Maximise", "text": "e922", "attributes": 2},
            {"c": "close", "className": "close", "label": "Close", "text": "e8bb", "attributes": 3}])");
        EXPECT_EQ((*report)["buttons"], expected) << stage;
    }
}

}  // namespace
}  // namespace velko::e2e
