#include "services/updater/settings.h"

namespace velko::updater {
namespace {

using Json = nlohmann::ordered_json;

Error settings_error(const std::string& what) { return make_error("updater settings: " + what); }

Status read_flag(const Json& section, const char* key, bool& out) {
    auto it = section.find(key);
    if (it == section.end()) return Ok{};
    if (!it->is_boolean()) return settings_error(std::string("\"") + key + "\" is not a boolean");
    out = it->get<bool>();
    return Ok{};
}

Result<std::vector<Url>> read_endpoints(const Json& section) {
    std::vector<Url> endpoints;
    auto it = section.find("endpoints");
    if (it == section.end()) return endpoints;
    if (!it->is_array()) return settings_error("\"endpoints\" is not an array");
    for (const Json& entry : *it) {
        if (!entry.is_string()) return settings_error("an endpoint is not a string");
        Result<Url> url = parse_url(entry.get<std::string>());
        if (!url) return settings_error("endpoint is not an absolute URL: " + url.error().message);
        endpoints.push_back(std::move(url).value());
    }
    return endpoints;
}

Result<InstallMode> read_install_mode(const Json& value) {
    if (!value.is_string()) return settings_error("\"installMode\" is not a string");
    const std::string& text = value.get_ref<const std::string&>();
    if (text == "basicUi") return InstallMode::BasicUi;
    if (text == "quiet") return InstallMode::Quiet;
    if (text == "passive") return InstallMode::Passive;
    return settings_error("unknown \"installMode\" \"" + text + "\"");
}

Result<WindowsSettings> read_windows(const Json& section) {
    WindowsSettings windows;
    auto it = section.find("windows");
    if (it == section.end()) return windows;
    if (!it->is_object()) return settings_error("\"windows\" is not an object");
    if (auto mode = it->find("installMode"); mode != it->end()) {
        Result<InstallMode> read = read_install_mode(*mode);
        if (!read) return read.error();
        windows.install_mode = *read;
    }
    if (auto args = it->find("installerArgs"); args != it->end()) {
        if (!args->is_array()) return settings_error("\"installerArgs\" is not an array");
        for (const Json& arg : *args) {
            if (!arg.is_string()) return settings_error("an installer argument is not a string");
            windows.installer_args.push_back(arg.get<std::string>());
        }
    }
    return windows;
}

}  // namespace

Result<UpdaterSettings> read_updater_settings(const Json& section) {
    if (!section.is_object()) return settings_error("the section is not an object");
    UpdaterSettings settings;
    Result<std::vector<Url>> endpoints = read_endpoints(section);
    if (!endpoints) return endpoints.error();
    settings.endpoints = std::move(endpoints).value();

    auto pubkey = section.find("pubkey");
    if (pubkey == section.end() || !pubkey->is_string()) {
        return settings_error("\"pubkey\" is missing or not a string");
    }
    settings.pubkey = pubkey->get<std::string>();

    Result<WindowsSettings> windows = read_windows(section);
    if (!windows) return windows.error();
    settings.windows = std::move(windows).value();

    for (auto [key, flag] : {
             std::pair{"dangerousInsecureTransportProtocol", &settings.dangerous_insecure_transport_protocol},
             std::pair{"dangerousAcceptInvalidCerts", &settings.dangerous_accept_invalid_certs},
             std::pair{"dangerousAcceptInvalidHostnames", &settings.dangerous_accept_invalid_hostnames},
             std::pair{"requireSignedVersion", &settings.require_signed_version},
             std::pair{"allowDowngrades", &settings.allow_downgrades}}) {
        if (Status read = read_flag(section, key, *flag); !read) return read.error();
    }

    if (!settings.dangerous_insecure_transport_protocol) {
        for (const Url& endpoint : settings.endpoints) {
            if (endpoint.scheme() != "https") {
                return settings_error("endpoint " + endpoint.href() + " is not https");
            }
        }
    }
    return settings;
}

}  // namespace velko::updater
