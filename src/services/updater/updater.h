#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/semver.h"
#include "base/url.h"
#include "services/updater/http_client.h"
#include "services/updater/rfc3339.h"
#include "services/updater/settings.h"

namespace velko::updater {

// The kind of installer the program was packaged in; packaging records it at build time.
enum class InstallerKind { Deb, Rpm, AppImage, Msi, Nsis, Unknown };

// This build is packaged with an NSIS installer.
inline constexpr InstallerKind PACKAGED_INSTALLER_KIND = InstallerKind::Nsis;

// "deb", "rpm", "appimage", "msi", "nsis" or "unknown".
std::string installer_kind_name(InstallerKind kind);

// The product token this updater sends as its User-Agent.
inline constexpr const char* UPDATER_PRODUCT_TOKEN = "velko-updater/1.0.0";

// What installing an update needs besides the installer itself.
struct InstallationContext {
    std::string application_name;
    std::string version;                    // the announced version, once there is one
    std::vector<std::string> program_args;  // as the process received them, its path first
    InstallMode install_mode = InstallMode::Passive;
    std::vector<std::string> installer_args;
    bool relaunch = true;
};

// The updater made for one check.
struct Updater {
    std::vector<Url> endpoints;
    std::string public_key;
    Version current_version;
    std::string target;
    std::string arch;
    InstallerKind installer_kind = InstallerKind::Unknown;
    HeaderList request_headers;
    NetworkOptions network;
    HttpClientOptions client;
    UpdaterSettings settings;
    InstallationContext installation;
};

// What the program tells build_updater about itself.
struct ProgramInfo {
    std::string application_name;
    Version version;
    std::vector<std::string> program_args;
    std::string extra_ca_file;  // "" for none
    uint64_t max_installer_bytes = DEFAULT_MAX_INSTALLER_BYTES;
};

// An announced newer version, from the query through the download to the installation.
struct UpdateDescription {
    std::string version;
    std::string current_version;
    std::string target;
    std::optional<DateTime> date;
    std::optional<std::string> notes;
    Url download_url;
    std::string signature;
    nlohmann::ordered_json raw;
    HeaderList request_headers;
    NetworkOptions network;
    HttpClientOptions client;
    UpdaterSettings settings;
    InstallationContext installation;
};

// Fails when the settings name no endpoint.
Result<Updater> build_updater(const UpdaterSettings& settings, const ProgramInfo& program);

}  // namespace velko::updater
