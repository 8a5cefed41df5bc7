#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/text.h"
#include "config/app_context.h"
#include "config/build_config.h"
#include "shell/app.h"
#include "support/test_app.h"

namespace velko::config {
namespace {

using ::testing::ElementsAre;

TEST(AppContext, HoldsThePackageInformationAndTheBuiltInConfiguration) {
    shell::ApplicationContext context = app_context();
    EXPECT_EQ(context.package_info.name, "Velko Email");
    EXPECT_EQ(context.package_info.package_name, "velko-email");
    EXPECT_EQ(context.package_info.version, (Version{0, 1, 28, "", ""}));
    EXPECT_LT(context.package_info.version, *parse_version("0.1.29"));
    EXPECT_GT(context.package_info.version, *parse_version("0.1.27"));
    EXPECT_EQ(context.package_info.authors, "");
    EXPECT_EQ(context.package_info.description, "");
    EXPECT_EQ(context.config.identifier, "email.velko.desktop");
    ASSERT_TRUE(context.config.frontend_url);
    EXPECT_EQ(context.config.frontend_url->href(), build::SIGN_IN_URL);
    // The program's set-up and update thread take the build's values from here.
    ASSERT_TRUE(context.config.program.sign_in_url);
    EXPECT_EQ(context.config.program.sign_in_url->href(), build::SIGN_IN_URL);
    EXPECT_EQ(context.config.program.update_check_interval.count(),
              static_cast<long long>(build::UPDATE_CHECK_INTERVAL_S));
    std::string embed_hosts;
    for (const shell::EmbedHost& entry : context.config.program.embed_hosts) {
        embed_hosts += (embed_hosts.empty() ? "" : ";") + entry.host + entry.path_prefix;
    }
    EXPECT_EQ(context.config.program.embed_hosts.size(), 6u);
    EXPECT_EQ(embed_hosts, build::EMBED_HOSTS);
    EXPECT_EQ(context.config.program.authorize_popup_host, build::AUTHORIZE_POPUP_HOST);
    EXPECT_THAT(context.config.bundle_icons,
                ElementsAre("icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                            "icons/icon.ico"));
    EXPECT_EQ(context.assets.find("index.html"), nullptr);
    EXPECT_EQ(context.assets.find(""), nullptr);
    EXPECT_EQ(context.config.max_installer_bytes, build::MAX_INSTALLER_BYTES);
}

TEST(AppContext, HasOnlyTheUpdaterSettingsWithOneEndpointAndThePublicKey) {
    shell::ApplicationContext context = app_context();
    ASSERT_EQ(context.config.service_settings.size(), 1u);
    const nlohmann::ordered_json& updater = context.config.service_settings.at("updater");
    ASSERT_EQ(updater.size(), 2u);
    EXPECT_EQ(updater.begin().key(), "endpoints");
    ASSERT_EQ(updater["endpoints"].size(), 1u);
    std::string endpoint = updater["endpoints"][0];
    EXPECT_EQ(endpoint, build::UPDATE_ENDPOINT_URL);
    EXPECT_EQ(endpoint.find('{'), std::string::npos);
    std::string key = updater["pubkey"];
    EXPECT_EQ(key.size(), 152u);
    for (const char* other : {"dialog", "opener", "notification", "window-state"}) {
        EXPECT_FALSE(context.config.service_settings.count(other)) << other;
    }
}

TEST(AppContext, TheWindowIconComesFromTheCompiledInIcons) {
    shell::ApplicationContext context = app_context();
    ASSERT_TRUE(context.default_window_icon);
    EXPECT_EQ(context.default_window_icon->width, 32u);
    EXPECT_EQ(context.default_window_icon->height, 32u);
    EXPECT_EQ(context.default_window_icon->rgba.size(), 32u * 32u * 4u);
    // A size the system gives as 0 is taken as 32.
    std::optional<platform::Image> icon = load_window_icon(0);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32u);
}

TEST(AppContext, TheFoldersEndInTheIdentifierVerbatim) {
    test::RecordingPlatform platform;
    platform.config_dir = "/home/u/.config";
    platform.data_dir = "/home/u/.local/share";
    test::TestApp t = test::make_test_app(platform, app_context());
    EXPECT_EQ(*shell::get_app_config_folder(t.app), "/home/u/.config/email.velko.desktop");
    EXPECT_EQ(*shell::get_app_local_data_folder(t.app), "/home/u/.local/share/email.velko.desktop");
    platform.config_dir.reset();
    EXPECT_FALSE(shell::get_app_config_folder(t.app));
}

TEST(PageGrant, AdmitsTheTwentyFourCommandsForWindowMainFromLocalAndServicePages) {
    Url sign_in = *parse_url("https://mail.velko.example/signin");
    EXPECT_EQ(service_origin_pattern(sign_in), "https://mail.velko.example/*");
    shell::PageGrant grant = build_page_grant(sign_in);
    EXPECT_TRUE(grant.denied.empty());
    EXPECT_FALSE(grant.own_commands_checked_for_local);
    ASSERT_EQ(grant.allowed.size(), 24u);
    size_t notification = 0;
    for (const auto& [name, entries] : grant.allowed) {
        SCOPED_TRACE(name);
        notification += name.starts_with("plugin:notification|");
        EXPECT_TRUE(name.starts_with("plugin:notification|") || name.starts_with("plugin:window|"));
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].origin, shell::OriginKind::Local);
        EXPECT_EQ(entries[1].origin, shell::OriginKind::Remote);
        for (const shell::GrantEntry& entry : entries) {
            EXPECT_THAT(entry.windows, ElementsAre("main"));
            EXPECT_TRUE(entry.web_views.empty());
        }
    }
    EXPECT_EQ(notification, 17u);
    for (const char* refused : {"plugin:window|maximize", "plugin:opener|open_url", "plugin:updater|check",
                                "plugin:dialog|message", "plugin:window-state|restore_state",
                                "plugin:Window|close"}) {
        EXPECT_FALSE(grant.allowed.count(refused)) << refused;
    }
}

TEST(PageGrant, TheServicePatternAdmitsOnlyTheServicesHttpsOrigin) {
    struct Case {
        const char* page;
        bool admitted;
    };
    const Case cases[] = {
        {"https://mail.velko.example/inbox?x=1#m", true},
        {"https://mail.velko.example:443/", true},
        {"https://other.velko.example/", false},
        {"https://sub.mail.velko.example/", false},
        {"http://mail.velko.example/", false},
        {"https://mail.velko.example:8443/", false},
    };
    shell::PageGrant grant = build_page_grant(*parse_url("https://mail.velko.example/signin"));
    const shell::GrantEntry& remote = grant.allowed.at("plugin:notification|notify")[1];
    ASSERT_TRUE(remote.remote_pattern);
    for (const Case& c : cases) {
        EXPECT_EQ(remote.remote_pattern->matches(*parse_url(c.page)), c.admitted) << c.page;
    }
    // A sign-in address with a port keeps it in the pattern.
    EXPECT_EQ(service_origin_pattern(*parse_url("https://localhost:47443/signin")), "https://localhost:47443/*");
}

}  // namespace
}  // namespace velko::config
