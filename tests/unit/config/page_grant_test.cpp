// The grant as the bridge applies it: which page, in which window, may call what.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/app_context.h"
#include "shell/core_services.h"
#include "shell/grant.h"
#include "shell/page_bridge.h"
#include "support/test_app.h"

namespace velko::config {
namespace {

using Json = nlohmann::ordered_json;

// Answers every command it is given but "batch", naming what ran.
class RunningService : public shell::Service {
public:
    explicit RunningService(std::string name) : m_name(std::move(name)) {}
    const std::string& name() const override { return m_name; }
    Status start(const shell::ApplicationHandle&, const Json*) override { return Ok{}; }
    bool handle_command(const shell::ApplicationHandle&, const shell::CommandCall& call,
                        const shell::Responder& responder) override {
        if (call.command == "batch") return false;
        responder.respond(shell::CommandAnswer::result(Json("ran " + m_name + " " + call.command)));
        return true;
    }

private:
    std::string m_name;
};

struct GrantCase {
    const char* name;
    const char* sign_in;  // the configured sign-in page
    const char* page;     // the calling page's address
    const char* window;
    const char* command;
    std::string outcome;  // "ran ..." or the rejection text
};

std::ostream& operator<<(std::ostream& out, const GrantCase& c) { return out << c.name; }

constexpr const char* PRODUCT = "https://mail.velko.example/signin";
constexpr const char* LOCAL = "https://localhost:47503/signin";
const std::string NOTIFY = "plugin:notification|notify";

std::string refused(const std::string& command) { return "Command " + command + " not allowed by ACL"; }

std::string outcome_of(const GrantCase& c) {
    test::RecordingPlatform platform;
    shell::ApplicationContext context = test::minimal_context();
    context.config.frontend_url = *parse_url(c.sign_in);
    context.grant = build_page_grant(*parse_url(c.sign_in));
    // The core window service answers on the main thread, which does not run here: a stand-in
    // answering at once takes its place.
    std::vector<std::unique_ptr<shell::Service>> services = shell::new_core_services();
    std::erase_if(services, [](const auto& service) { return service->name() == "window"; });
    services.push_back(std::make_unique<RunningService>("notification"));
    services.push_back(std::make_unique<RunningService>("window"));
    services.push_back(std::make_unique<RunningService>("updater"));
    test::TestApp t = test::make_test_app(platform, std::move(context), std::move(services));

    shell::PageCall call;
    call.command = c.command;
    call.page_url = *parse_url(c.page);
    call.invoke_key = t.app.core().invoke_key;
    std::vector<std::string> answers;
    shell::handle_page_message(t.app, call, {c.window, c.window}, shell::Responder([&](shell::CommandAnswer a) {
        answers.push_back(std::get<Json>(a.value).get<std::string>());
    }));
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? "" : answers[0];
}

class PageGrantTable : public ::testing::TestWithParam<GrantCase> {};

TEST_P(PageGrantTable, DecidesTheCall) { EXPECT_EQ(outcome_of(GetParam()), GetParam().outcome); }

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, PageGrantTable,
    ::testing::Values(
        GrantCase{"service_page_notify", PRODUCT, "https://mail.velko.example/inbox?x#y", "main", NOTIFY.c_str(),
                  "ran notification notify"},
        GrantCase{"service_page_is_maximized", PRODUCT, "https://mail.velko.example/", "main",
                  "plugin:window|is_maximized", "ran window is_maximized"},
        GrantCase{"explicit_default_port", PRODUCT, "https://mail.velko.example:443/", "main", NOTIFY.c_str(),
                  "ran notification notify"},
        GrantCase{"window_maximize", PRODUCT, "https://mail.velko.example/", "main", "plugin:window|maximize",
                  refused("plugin:window|maximize")},
        GrantCase{"updater_check", PRODUCT, "https://mail.velko.example/", "main", "plugin:updater|check",
                  refused("plugin:updater|check")},
        GrantCase{"dialog_message", PRODUCT, "https://mail.velko.example/", "main", "plugin:dialog|message",
                  refused("plugin:dialog|message")},
        GrantCase{"opener_open_url", PRODUCT, "https://mail.velko.example/", "main", "plugin:opener|open_url",
                  refused("plugin:opener|open_url")},
        GrantCase{"window_state_save", PRODUCT, "https://mail.velko.example/", "main",
                  "plugin:window-state|save_window_state", refused("plugin:window-state|save_window_state")},
        GrantCase{"core_webview", PRODUCT, "https://mail.velko.example/", "main", "plugin:webview|print",
                  refused("plugin:webview|print")},
        GrantCase{"other_host", PRODUCT, "https://elsewhere.example/", "main", NOTIFY.c_str(), refused(NOTIFY)},
        GrantCase{"sub_domain", PRODUCT, "https://eu.mail.velko.example/", "main", NOTIFY.c_str(), refused(NOTIFY)},
        GrantCase{"over_http", PRODUCT, "http://mail.velko.example/", "main", NOTIFY.c_str(), refused(NOTIFY)},
        GrantCase{"non_default_port", PRODUCT, "https://mail.velko.example:8443/", "main", NOTIFY.c_str(),
                  refused(NOTIFY)},
        GrantCase{"case_of_service", PRODUCT, "https://mail.velko.example/", "main", "plugin:Notification|notify",
                  refused("plugin:Notification|notify")},
        GrantCase{"case_of_command", PRODUCT, "https://mail.velko.example/", "main", "plugin:notification|Notify",
                  refused("plugin:notification|Notify")},
        GrantCase{"own_command_local", PRODUCT, "https://mail.velko.example/", "main", "open_inbox",
                  "Command open_inbox not found"},
        GrantCase{"own_command_remote", PRODUCT, "https://elsewhere.example/", "main", "open_inbox",
                  refused("open_inbox")},
        GrantCase{"channel_fetch_remote", PRODUCT, "https://elsewhere.example/", "popup",
                  "plugin:__ORVAN_CHANNEL__|fetch", "missing channel id header"},
        GrantCase{"window_not_main", PRODUCT, "https://mail.velko.example/", "popup", NOTIFY.c_str(),
                  refused(NOTIFY)},
        GrantCase{"window_main_prefix", PRODUCT, "https://mail.velko.example/", "main2", NOTIFY.c_str(),
                  refused(NOTIFY)},
        GrantCase{"admitted_but_lacking", PRODUCT, "https://mail.velko.example/", "main",
                  "plugin:notification|batch", "Command batch not found"},
        GrantCase{"asset_origin", PRODUCT, "https://asset.localhost/index.html", "main", NOTIFY.c_str(),
                  "ran notification notify"},
        GrantCase{"ipc_origin_http", PRODUCT, "http://ipc.localhost/", "main", NOTIFY.c_str(),
                  "ran notification notify"},
        GrantCase{"local_build_same_port", LOCAL, "https://localhost:47503/inbox", "main", NOTIFY.c_str(),
                  "ran notification notify"},
        GrantCase{"local_build_other_port", LOCAL, "https://localhost:47504/", "main", NOTIFY.c_str(),
                  refused(NOTIFY)},
        GrantCase{"local_build_default_port", LOCAL, "https://localhost/", "main", NOTIFY.c_str(), refused(NOTIFY)},
        GrantCase{"local_build_http", LOCAL, "http://localhost:47503/", "main", NOTIFY.c_str(), refused(NOTIFY)}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PageGrant, EveryGrantedNameIsAdmittedForMainOnlyAndByBothEntries) {
    shell::PageGrant grant = build_page_grant(*parse_url(PRODUCT));
    shell::Config config;
    config.frontend_url = *parse_url(PRODUCT);
    shell::PageOrigin local = shell::classify_page_origin(config, *parse_url("https://mail.velko.example/x"));
    EXPECT_EQ(local.kind, shell::OriginKind::Local);
    for (const auto& [name, entries] : grant.allowed) {
        auto admitted = shell::check_page_command(grant, name, "main", "main", local);
        ASSERT_TRUE(admitted) << name;
        EXPECT_EQ(admitted->size(), 1u);
        EXPECT_EQ(admitted->front().origin, shell::OriginKind::Local);
        EXPECT_FALSE(shell::check_page_command(grant, name, "other", "other", local)) << name;
        // The bridge's question without the entries gives the same decision.
        EXPECT_TRUE(shell::page_command_admitted(grant, name, "main", "main", local)) << name;
        EXPECT_FALSE(shell::page_command_admitted(grant, name, "other", "other", local)) << name;
    }
    // The remote entry admits a page that matches the service's pattern but is classified
    // remote: none exists in the program, but the entry still decides by its pattern.
    shell::PageOrigin remote{shell::OriginKind::Remote, *parse_url("https://mail.velko.example/inbox")};
    auto by_pattern = shell::check_page_command(grant, NOTIFY, "main", "main", remote);
    ASSERT_TRUE(by_pattern);
    EXPECT_EQ(by_pattern->front().origin, shell::OriginKind::Remote);
    EXPECT_TRUE(shell::page_command_admitted(grant, NOTIFY, "main", "main", remote));
    shell::PageOrigin elsewhere{shell::OriginKind::Remote, *parse_url("https://elsewhere.example/")};
    EXPECT_FALSE(shell::page_command_admitted(grant, NOTIFY, "main", "main", elsewhere));
}

TEST(LabelPattern, MatchesWithWildcardsOnlyWhereThePatternHasThem) {
    EXPECT_TRUE(shell::label_matches("main", "main"));
    EXPECT_FALSE(shell::label_matches("main", "main2"));
    EXPECT_FALSE(shell::label_matches("main", "Main"));
    EXPECT_FALSE(shell::label_matches("main", ""));
    EXPECT_TRUE(shell::label_matches("*", ""));
    EXPECT_TRUE(shell::label_matches("pop*-*", "popup-1"));
    EXPECT_FALSE(shell::label_matches("pop*-*x", "popup-1"));
}

}  // namespace
}  // namespace velko::config
