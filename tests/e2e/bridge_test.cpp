// The page bridge in the real program: calls from the service's pages over both transports,
// raw requests that the bridge refuses, forged messages, pages of other origins and the
// authorization pop-up.
#include "harness/e2e_fixture.h"

#include "support/https_server.h"

#include <algorithm>

namespace velko::e2e {
namespace {

using nlohmann::json;

class BridgeTest : public E2eTest {
protected:
    std::map<std::string, std::string> page_parts(std::string extra = "") {
        return {{"{{common}}", PageService::page_text("bridge_common.js")}, {"{{extra}}", std::move(extra)}};
    }

    Result<json> report_of(const std::string& page, std::map<std::string, std::string> parts) {
        m_service.serve_as_sign_in_page(page, std::move(parts));
        auto program = launch_program();
        if (!program) return program.error();
        m_program = std::move(*program);
        return next_report();
    }

    std::optional<test::ChildProcess> m_program;
};

json rejected(const std::string& text) { return {{"error", text}}; }

// The overlay pixel that forged messages and the pop-up's calls ask for, rgba (1, 2, 3, 255), as _NET_WM_ICON
// holds it: ARGB.
constexpr long FORGED_OVERLAY_PIXEL = 0xFF010203;

TEST_F(BridgeTest, RequestTransportAnswersAndRefusesAsTheGrantAndTheReaderSay) {
    ASSERT_NO_FATAL_FAILURE(start_desktop({1280, 1024}, WindowManager::none));
    auto found = report_of("bridge.html", page_parts());
    ASSERT_TRUE(found) << found.error().message;
    const json& f = *found;
    EXPECT_EQ(f["isOrvan"], true);
    EXPECT_EQ(f["windowLabel"], "main");
    EXPECT_EQ(f["webviewLabel"], "main");
    EXPECT_EQ(f["pattern"], "brownfield");
    EXPECT_EQ(f["patternFrozen"], true);
    EXPECT_EQ(f["ipcFrozen"], true);
    EXPECT_EQ(f["invokeWritable"], false);
    EXPECT_EQ(f["convertFileSrc"], "ipc://localhost/plugin%3Aa%7Cb%20c");
    EXPECT_EQ(f["convertFileSrcDefault"], "asset://localhost/x%2Fy");

    EXPECT_EQ(f["channelWithoutHeader"], rejected("missing channel id header"));
    EXPECT_EQ(f["channelNothingParked"], rejected("data not found"));
    EXPECT_EQ(f["updaterCheck"], rejected("Command plugin:updater|check not allowed by ACL"));
    EXPECT_EQ(f["own"], rejected("Command reload_everything not found"));
    EXPECT_EQ(f["lacking"], rejected("Command batch not found"));

    EXPECT_EQ(f["rawNoKey"], json({{"status", 500}, {"body", "missing Orvan-Invoke-Key header"}, {"orvanResponse", nullptr}}));
    EXPECT_EQ(f["rawBadCallback"], json({{"status", 500}, {"body", "Orvan callback header value must be a numeric string"},
                                        {"orvanResponse", nullptr}}));
    EXPECT_EQ(f["rawPut"], json({{"status", 405}, {"body", "only POST and OPTIONS are allowed"}, {"orvanResponse", nullptr}}));
    EXPECT_EQ(f["rawOptions"], json({{"status", 200}, {"body", ""}, {"orvanResponse", nullptr}}));
    EXPECT_EQ(f["rawTextPlain"], json({{"status", 500}, {"body", "content type text/plain is not implemented"},
                                      {"orvanResponse", nullptr}}));
    EXPECT_EQ(f["rawWrongKey"], "pending");
}

TEST_F(BridgeTest, MessageTransportCarriesTheCallsWhenThePageBlocksTheScheme) {
    ASSERT_NO_FATAL_FAILURE(start_desktop({1280, 1024}, WindowManager::none));
    auto found = report_of("bridge_blocked.html", page_parts());
    ASSERT_TRUE(found) << found.error().message;
    const json& f = *found;
    EXPECT_TRUE(f["rawBlocked"].contains("failed")) << f.dump();
    EXPECT_EQ(f["isMaximized"], json({{"ok", false}}));
    EXPECT_EQ(f["channelWithoutHeader"], rejected("missing channel id header"));
    EXPECT_EQ(f["updaterCheck"], rejected("Command plugin:updater|check not allowed by ACL"));
    EXPECT_EQ(f["lacking"], rejected("Command batch not found"));
    EXPECT_EQ(f["own"], rejected("Command reload_everything not found"));
    // The forged messages, handled before the genuine calls after them, got no answer, and the
    // overlay they asked for is nowhere in the window icon.
    EXPECT_EQ(f["forgedAnswers"], json::array());
    auto window = main_window();
    ASSERT_TRUE(window) << window.error().message;
    auto icons = window->icons();
    ASSERT_TRUE(icons) << icons.error().message;
    ASSERT_FALSE(icons->empty());
    EXPECT_EQ(std::count(icons->begin(), icons->end(), FORGED_OVERLAY_PIXEL), 0);
}

// The pop-up gets none of window "main"'s page scripts: no bridge, no key, no version, no caption
// bar. It cannot put a document of its own into window "main"; and a page of the service's own
// origin in it, whose content-security rule leaves it only the message handler that the engine
// gives it, runs no command through it.
TEST_F(BridgeTest, TheAuthorizationPopUpCarriesNothingOfWindowMainAndRunsNothing) {
    test::HttpsServer popup_host;
    const std::string report_url = "https://localhost:" + std::to_string(SERVICE_PORT) + "/report";
    std::string popup = PageService::page_text(
        "bridge_popup.html",
        {{"{{common}}", PageService::page_text("bridge_common.js")},
         {"{{report}}", report_url},
         {"{{service_page}}", "https://localhost:" + std::to_string(SERVICE_PORT) + "/pages/bridge_popup_service.html"}});
    popup_host.server().Get("/authorize", [popup](const httplib::Request&, httplib::Response& response) {
        response.set_content(popup, "text/html; charset=utf-8");
    });
    popup_host.start();
    ASSERT_NO_FATAL_FAILURE(start_desktop({1920, 1080}, WindowManager::openbox));
    const std::string popup_url = "https://127.0.0.1:" + std::to_string(popup_host.port()) + "/authorize";
    auto opener = report_of("popup_opener.html", {{"{{popup}}", popup_url}});
    ASSERT_TRUE(opener) << opener.error().message;
    const std::string page_id = opener->value("id", "?");
    auto window = main_window();
    ASSERT_TRUE(window) << window.error().message;
    ASSERT_TRUE(window->click((*opener)["x"].get<int>(), (*opener)["y"].get<int>()));

    // The pop-up's findings, the opener's word that it is still itself after the pop-up's
    // blob, the service page's findings and the opener's word that its message after the
    // service page's was handled, in whatever order they come.
    json found;
    for (int count = 0; count < 4; ++count) {
        auto report = next_report();
        ASSERT_TRUE(report) << report.error().message << " after " << found.dump();
        found.update(*report);
    }
    EXPECT_EQ(found, json({{"internals", "undefined"},
                           {"version", "undefined"},
                           {"ipc", "undefined"},
                           {"messageHandler", "object"},
                           {"captionBar", false},
                           {"captionClasses", ""},
                           {"stage", "after-blob"},
                           {"id", page_id},
                           {"serviceInternals", "undefined"},
                           {"serviceVersion", "undefined"},
                           {"afterPopUp", "handled"}}));
    auto icons = window->icons();
    ASSERT_TRUE(icons) << icons.error().message;
    ASSERT_FALSE(icons->empty());
    EXPECT_EQ(std::count(icons->begin(), icons->end(), FORGED_OVERLAY_PIXEL), 0);
}

struct Elsewhere {
    const char* name;
    bool https;
};

class BridgeElsewhereTest : public BridgeTest, public ::testing::WithParamInterface<Elsewhere> {};

TEST_P(BridgeElsewhereTest, APageOfTheSameHostOnAnotherPortOrSchemeIsRefused) {
    test::HttpsServer secure;
    test::HttpServer plain;
    std::string page = PageService::page_text(
        "bridge_elsewhere.html",
        {{"{{common}}", PageService::page_text("bridge_common.js")},
         {"{{report}}", "https://localhost:" + std::to_string(SERVICE_PORT) + "/report"}});
    auto serve = [page](const httplib::Request&, httplib::Response& response) {
        response.set_content(page, "text/html; charset=utf-8");
    };
    std::string elsewhere;
    if (GetParam().https) {
        secure.server().Get("/elsewhere", serve);
        secure.start();
        elsewhere = secure.base_url() + "/elsewhere";
    } else {
        plain.server().Get("/elsewhere", serve);
        plain.start();
        elsewhere = "http://localhost:" + std::to_string(plain.port()) + "/elsewhere";
    }
    ASSERT_NO_FATAL_FAILURE(start_desktop({1280, 1024}, WindowManager::none));
    auto found = report_of("go_elsewhere.html", {{"{{elsewhere}}", elsewhere}});
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ((*found)["notify"], rejected("Command plugin:notification|notify not allowed by ACL")) << found->dump();
    EXPECT_EQ((*found)["isMaximized"], rejected("Command plugin:window|is_maximized not allowed by ACL"));
}

INSTANTIATE_TEST_SUITE_P(Origins, BridgeElsewhereTest,
                         ::testing::Values(Elsewhere{"https_other_port", true}, Elsewhere{"http_other_port", false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace velko::e2e
