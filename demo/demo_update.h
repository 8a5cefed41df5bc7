#pragma once

#include "base/result.h"

#include <string>

namespace velko::demo {

// The version the demo announces: one newer than the program's own.
inline constexpr const char* DEMO_UPDATE_VERSION = "0.1.29";

// The demo's update: an "installer" (a shell script whose first bytes, "MZ", make the program
// take it for an NSIS installer) that tells the user it ran and starts `program` again with
// the arguments it was given after "/ARGS", and its signature by the demo key, as the base64
// text that an update description carries. Signed now, with the minisign tool.
struct DemoUpdate {
    std::string installer;
    std::string signature;
};

Result<DemoUpdate> make_demo_update(const std::string& program, const std::string& key_file);

}  // namespace velko::demo
