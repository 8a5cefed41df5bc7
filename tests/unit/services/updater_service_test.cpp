#include <gtest/gtest.h>

#include "services/updater/install.h"
#include "services/updater/updater_service.h"
#include "support/test_app.h"

namespace velko::updater {
namespace {

using Json = nlohmann::ordered_json;

shell::ApplicationContext context_with(Json section) {
    shell::ApplicationContext context = test::minimal_context();
    context.config.extra_ca_file = "/etc/velko/extra-ca.pem";
    context.config.max_installer_bytes = 300 * 1024 * 1024;
    context.config.service_settings.emplace("updater", std::move(section));
    return context;
}

const Json PROGRAM_SETTINGS = {{"endpoints", {"https://updates.example/desktop/latest-windows.json"}},
                               {"pubkey", "cHVia2V5"}};

TEST(UpdaterService, IsNamedUpdater) { EXPECT_EQ(new_updater_service()->name(), "updater"); }

TEST(UpdaterService, BuildsUpdatersFromItsSettingsAndThePackage) {
    test::RecordingPlatform platform;
    shell::ApplicationContext context = context_with(PROGRAM_SETTINGS);
    std::vector<std::unique_ptr<shell::Service>> services;
    services.push_back(new_updater_service());
    test::TestApp running = test::make_test_app(platform, std::move(context), std::move(services));
    running.app.core().args = {"/usr/bin/velko-email", "--flag"};

    Result<Updater> updater = build_updater(running.app);
    ASSERT_TRUE(updater) << updater.error().message;
    EXPECT_EQ(updater->endpoints.at(0).href(), "https://updates.example/desktop/latest-windows.json");
    EXPECT_EQ(updater->public_key, "cHVia2V5");
    EXPECT_EQ(format_version(updater->current_version), "0.1.28");
    EXPECT_EQ(updater->client.extra_ca_file, "/etc/velko/extra-ca.pem");
    EXPECT_EQ(updater->client.limits.max_installer_bytes, 300u * 1024 * 1024);
    EXPECT_EQ(updater->installation.application_name, "Velko Email");
    EXPECT_EQ(updater->installation.program_args, (std::vector<std::string>{"/usr/bin/velko-email", "--flag"}));
}

// The installation's clean-up comes with the launcher made at restart time, not with the update.
TEST(ProcessLauncher, CleansUpTheShellBeforeTheInstallerStarts) {
    test::RecordingPlatform platform;
    test::TestApp running = test::make_test_app(platform, test::minimal_context());
    InstallLauncher launcher = process_launcher(running.app);
    ASSERT_TRUE(launcher.before_exit);
    EXPECT_FALSE(running.app.core().cleaned_up.load());
    launcher.before_exit();
    EXPECT_TRUE(running.app.core().cleaned_up.load());
}

TEST(UpdaterService, RefusesToStartWithAPlainHttpEndpoint) {
    test::RecordingPlatform platform;
    Json settings = PROGRAM_SETTINGS;
    settings["endpoints"] = {"http://updates.example/latest.json"};
    shell::ApplicationContext context = context_with(settings);
    test::TestApp running = test::make_test_app(platform, std::move(context));
    std::unique_ptr<shell::Service> service = new_updater_service();
    EXPECT_FALSE(service->start(running.app, running.app.service_settings("updater")));
    EXPECT_FALSE(build_updater(running.app));
}

TEST(UpdaterService, NoUpdaterBeforeTheServiceStarted) {
    test::RecordingPlatform platform;
    test::TestApp running = test::make_test_app(platform, context_with(PROGRAM_SETTINGS));
    EXPECT_FALSE(build_updater(running.app));
}

}  // namespace
}  // namespace velko::updater
