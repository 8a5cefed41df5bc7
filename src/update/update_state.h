#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/guarded.h"

namespace velko::update {

// The latest update status the page is told: the announced version and how much of it is
// downloaded (0 at the start, hundredths while it runs, 1 once it is verified and staged).
struct UpdateStatus {
    std::string version;
    double done = 0;
};

// Empty while no update is known.
struct Ready {
    Guarded<std::optional<UpdateStatus>> status;
};

// A downloaded and verified update, waiting for the restart that installs it.
struct StagedUpdate {
    std::string version;
    std::vector<uint8_t> installer;
};

// Empty until a download has been verified.
struct Staged {
    Guarded<std::optional<StagedUpdate>> update;
};

}  // namespace velko::update
