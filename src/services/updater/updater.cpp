#include "services/updater/updater.h"

namespace velko::updater {

std::string installer_kind_name(InstallerKind kind) {
    switch (kind) {
        case InstallerKind::Deb: return "deb";
        case InstallerKind::Rpm: return "rpm";
        case InstallerKind::AppImage: return "appimage";
        case InstallerKind::Msi: return "msi";
        case InstallerKind::Nsis: return "nsis";
        case InstallerKind::Unknown: break;
    }
    return "unknown";
}

Result<Updater> build_updater(const UpdaterSettings& settings, const ProgramInfo& program) {
    if (settings.endpoints.empty()) return make_error("the updater settings name no endpoint");
    Updater updater;
    updater.endpoints = settings.endpoints;
    updater.public_key = settings.pubkey;
    updater.current_version = program.version;
    // The program is built for Windows on x86-64 whatever desktop runs it.
    updater.target = "windows";
    updater.arch = "x86_64";
    updater.installer_kind = PACKAGED_INSTALLER_KIND;
    updater.client.user_agent = UPDATER_PRODUCT_TOKEN;
    updater.client.extra_ca_file = program.extra_ca_file;
    updater.client.limits.max_installer_bytes = program.max_installer_bytes;
    updater.settings = settings;
    updater.installation = InstallationContext{
        .application_name = program.application_name,
        .version = "",
        .program_args = program.program_args,
        .install_mode = settings.windows.install_mode,
        .installer_args = settings.windows.installer_args,
        .relaunch = true,
    };
    return updater;
}

}  // namespace velko::updater
