#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "services/updater/updater.h"
#include "shell/app.h"

namespace velko::updater {

// How an installation cleans up, starts the installer and ends the process, and where its
// temporary folder goes. Made when the installation starts, for that installation alone.
struct InstallLauncher {
    std::string temp_folder;
    // Run just before the installer starts.
    std::function<void()> before_exit;
    // Starts `program` detached with `argv` as its whole argument vector.
    std::function<Status(const std::string& program, const std::vector<std::string>& argv)> start;
    // Ends the process once the installer has started.
    std::function<void()> exit;
};

// The running program's: the user's temporary folder, the shell's clean-up, the platform's
// detached start, and exit code 0.
InstallLauncher process_launcher(const shell::ApplicationHandle& app);

// How an installation that came back ended: `status` is its error (or Ok when the installer was
// started and the exit hook returned, which only a test's hook does); `cleaned_up` says
// whether the before-exit hook had run by then.
struct InstallOutcome {
    Status status = Ok{};
    bool cleaned_up = false;
};

// Installs the verified content: tells its kind by its first bytes, writes the installer (or
// extracts the archive that holds it) into a new temporary folder, runs the before-exit hook,
// starts the installer with the parameters of its kind and ends the process. Every failure
// before the start removes the temporary folder again.
InstallOutcome install_update(const UpdateDescription& description, std::span<const uint8_t> content,
                              const InstallLauncher& launcher);

}  // namespace velko::updater
