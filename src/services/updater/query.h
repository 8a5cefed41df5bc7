#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "services/updater/description.h"
#include "services/updater/updater.h"

namespace velko::updater {

// The target names an installer may be listed under, most specific first.
std::vector<std::string> candidate_targets(const Updater& updater);

// Picks the installer for this program from the description; an error when "platforms" lists
// none of the candidate targets.
Result<InstallerSource> choose_installer(const AnnouncedUpdate& announced, const Updater& updater);

// Whether the announced version is offered: strictly newer, or merely different when downgrades
// are allowed.
bool is_offered(const Version& announced, const Updater& updater);

// Asks the endpoints in order. Nothing when there is no newer version or the endpoint says there
// is none.
Result<std::optional<UpdateDescription>> query_update_endpoint(const Updater& updater);

}  // namespace velko::updater
