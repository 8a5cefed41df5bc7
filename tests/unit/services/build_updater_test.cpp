#include <gtest/gtest.h>

#include "services/updater/updater.h"
#include "unit/services/updater_test_support.h"

namespace velko::updater {
namespace {

UpdaterSettings settings_with(std::vector<std::string> endpoints) {
    UpdaterSettings settings;
    for (const std::string& endpoint : endpoints) settings.endpoints.push_back(test::url(endpoint));
    settings.pubkey = "cHVia2V5";
    return settings;
}

TEST(BuildUpdater, FillsTheRecordForThisProgram) {
    ProgramInfo program{.application_name = "Velko Email",
                        .version = test::version("0.1.28"),
                        .program_args = {"/opt/velko/velko-email", "--flag", "a b"},
                        .extra_ca_file = "/etc/velko/ca.pem",
                        .max_installer_bytes = 12345};
    Result<Updater> updater = build_updater(settings_with({"https://updates.example/latest.json"}), program);
    ASSERT_TRUE(updater) << updater.error().message;
    EXPECT_EQ(updater->endpoints.size(), 1u);
    EXPECT_EQ(updater->public_key, "cHVia2V5");
    EXPECT_EQ(format_version(updater->current_version), "0.1.28");
    EXPECT_EQ(updater->target, "windows");
    EXPECT_EQ(updater->arch, "x86_64");
    EXPECT_EQ(updater->installer_kind, InstallerKind::Nsis);
    EXPECT_TRUE(updater->request_headers.empty());
    EXPECT_FALSE(updater->network.timeout);
    EXPECT_FALSE(updater->network.proxy);
    EXPECT_FALSE(updater->network.no_proxy);
    EXPECT_EQ(updater->client.user_agent, UPDATER_PRODUCT_TOKEN);
    EXPECT_EQ(updater->client.extra_ca_file, "/etc/velko/ca.pem");
    EXPECT_EQ(updater->client.limits.max_installer_bytes, 12345u);

    const InstallationContext& installation = updater->installation;
    EXPECT_EQ(installation.application_name, "Velko Email");
    EXPECT_EQ(installation.program_args, program.program_args);
    EXPECT_EQ(installation.install_mode, InstallMode::Passive);
    EXPECT_TRUE(installation.installer_args.empty());
    EXPECT_TRUE(installation.relaunch);
}

TEST(BuildUpdater, CarriesTheWindowsInstallationSettings) {
    UpdaterSettings settings = settings_with({"https://updates.example/latest.json"});
    settings.windows = {.install_mode = InstallMode::BasicUi, .installer_args = {"/NCRC"}};
    Result<Updater> updater = build_updater(settings, ProgramInfo{.version = test::version("0.1.28")});
    ASSERT_TRUE(updater);
    EXPECT_EQ(updater->installation.install_mode, InstallMode::BasicUi);
    EXPECT_EQ(updater->installation.installer_args, std::vector<std::string>{"/NCRC"});
}

TEST(BuildUpdater, RefusesSettingsWithoutEndpoints) {
    EXPECT_FALSE(build_updater(settings_with({}), ProgramInfo{.version = test::version("0.1.28")}));
}

TEST(BuildUpdater, InstallerKindNames) {
    EXPECT_EQ(installer_kind_name(InstallerKind::Deb), "deb");
    EXPECT_EQ(installer_kind_name(InstallerKind::Rpm), "rpm");
    EXPECT_EQ(installer_kind_name(InstallerKind::AppImage), "appimage");
    EXPECT_EQ(installer_kind_name(InstallerKind::Msi), "msi");
    EXPECT_EQ(installer_kind_name(InstallerKind::Nsis), "nsis");
    EXPECT_EQ(installer_kind_name(InstallerKind::Unknown), "unknown");
}

}  // namespace
}  // namespace velko::updater
