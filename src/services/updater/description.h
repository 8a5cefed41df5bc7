#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/semver.h"
#include "base/url.h"
#include "services/updater/rfc3339.h"

namespace velko::updater {

// One installer the description names: where it is and its signature text.
struct InstallerSource {
    Url url;
    std::string signature;
};

// An update description as the endpoint announced it, checked member by member.
struct AnnouncedUpdate {
    Version version;
    std::optional<std::string> notes;
    std::optional<DateTime> pub_date;
    // By target name; absent when the description has no "platforms".
    std::optional<std::map<std::string, InstallerSource>> platforms;
    // The installer for every target; set only when there is no "platforms".
    std::optional<InstallerSource> everywhere;
};

// Text of a version as announced or signed: the leading "v" characters dropped.
std::string_view without_leading_v(std::string_view text);

// Reads the JSON answer of an update endpoint. The endpoint is outside our control, so every
// member is checked before any of it is used: a description that is wrong anywhere, even in an
// entry for another target, is refused whole.
Result<AnnouncedUpdate> read_update_description(const nlohmann::ordered_json& answer);

}  // namespace velko::updater
