#pragma once

#include <string>

#include "shell/app.h"

namespace velko::update_flow {

inline constexpr const char* UPDATE_MESSAGE_TITLE = "Velko Email";
inline constexpr const char* CHECK_FAILED_MESSAGE = "Couldn't check for updates. Try again in a moment.";
inline constexpr const char* DOWNLOAD_FAILED_MESSAGE = "The update didn't download. Try again in a moment.";
std::string downloading_message(const std::string& version);
std::string newest_version_message(const std::string& version);
std::string available_message(const std::string& version);

// One update check: asks the update endpoint, downloads and verifies a newer version with its
// progress published to the page, and stages it. It ends at once, asking nothing, while Ready
// holds an update. An interactive check tells the user each outcome in a dialog (never waiting
// for one); a silent check shows nothing.
void check_for_updates(shell::ApplicationHandle app, bool interactive);

// Starts an interactive check as a task of the async runtime and returns at once.
void start_interactive_update_check(const shell::ApplicationHandle& app);

}  // namespace velko::update_flow
