#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/semver.h"
#include "base/url.h"
#include "base/url_pattern.h"
#include "platform/platform.h"

namespace velko::shell {

// Who a page is, for the grant: one of the program's own pages, or a page from elsewhere.
enum class OriginKind { Local, Remote };

// One way in which a command is admitted: pages of one origin kind (a remote entry names a URL
// pattern) in windows or web views whose labels match.
struct GrantEntry {
    OriginKind origin = OriginKind::Local;
    std::optional<UrlPattern> remote_pattern;  // set when origin is Remote
    std::vector<std::string> windows;          // label patterns
    std::vector<std::string> web_views;        // label patterns
};

// The fixed table of commands that pages may call. Keys are compared byte for byte.
struct PageGrant {
    std::map<std::string, std::vector<GrantEntry>> allowed;
    std::map<std::string, std::vector<GrantEntry>> denied;
    bool own_commands_checked_for_local = false;
};

struct PackageInfo {
    std::string name;
    Version version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// A host of an outside video or music player that window "main" may load, and the path its
// players are under there ("" where any path of the host may load).
struct EmbedHost {
    std::string host;
    std::string path_prefix;
};

// The build's list of embedded-player hosts, entries separated by ';', each a host followed by
// its players' path where they have one ("youtube.com/embed/").
std::vector<EmbedHost> parse_embed_hosts(std::string_view list);

// The program's own built-in settings. The shell carries them to the program's set-up and
// threads, which read them here rather than from the build's constants, and reads none itself.
struct ProgramSettings {
    // The address window "main" opens.
    std::optional<Url> sign_in_url;
    // The pause from the end of one silent update check to the start of the next. app_context
    // sets the build's value; a context made without it (a test's) still pauses, not spins.
    std::chrono::seconds update_check_interval{3600};
    // The hosts of the outside video and music players window "main" may load, with their
    // players' paths, in the build's order (six in a product build).
    std::vector<EmbedHost> embed_hosts;
    // The host of the one pop-up that may open: the music service's authorization page.
    std::string authorize_popup_host;
};

// The built-in configuration proper.
struct Config {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::optional<Url> frontend_url;
    std::vector<std::string> bundle_icons;
    // A PEM file whose certificates the web views trust besides the system's; empty for none.
    std::string extra_ca_file;
    // The largest installer the updater downloads, in bytes (a build setting, 1 GiB unless the
    // build names another).
    uint64_t max_installer_bytes = uint64_t{1} << 30;
    // Settings of the services, by service name.
    std::map<std::string, nlohmann::ordered_json> service_settings;
    ProgramSettings program;
};

// The files the shell would serve as the program's own pages. This program serves none.
struct AssetStore {
    std::map<std::string, std::string> files;
    const std::string* find(const std::string& name) const {
        auto it = files.find(name);
        return it == files.end() ? nullptr : &it->second;
    }
};

// Everything the shell is built from; read-only once built.
struct ApplicationContext {
    Config config;
    AssetStore assets;
    std::optional<platform::Image> default_window_icon;
    PackageInfo package_info;
    PageGrant grant;
};

}  // namespace velko::shell
