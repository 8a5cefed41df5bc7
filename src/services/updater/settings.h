#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/url.h"

namespace velko::updater {

// How the installer presents itself while it replaces the program.
enum class InstallMode { BasicUi, Quiet, Passive };

// The "windows" member of the settings: only the installation reads it.
struct WindowsSettings {
    InstallMode install_mode = InstallMode::Passive;
    std::vector<std::string> installer_args;
};

// The "updater" section of the built-in configuration, each key with its default when absent.
struct UpdaterSettings {
    std::vector<Url> endpoints;
    std::string pubkey;
    WindowsSettings windows;
    bool dangerous_insecure_transport_protocol = false;
    bool dangerous_accept_invalid_certs = false;
    bool dangerous_accept_invalid_hostnames = false;
    bool require_signed_version = false;
    bool allow_downgrades = false;
};

// Reads the section. It is refused when a key has the wrong form, an endpoint is not an absolute
// URL, or an endpoint is not https while "dangerousInsecureTransportProtocol" is false: a plain
// http endpoint would let anyone on the path choose which update the program is offered.
Result<UpdaterSettings> read_updater_settings(const nlohmann::ordered_json& section);

}  // namespace velko::updater
