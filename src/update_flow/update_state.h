#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/guarded.h"
#include "services/updater/content_buffer.h"
#include "services/updater/updater.h"

namespace velko::update_flow {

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

// A downloaded and verified update, waiting for the restart that installs it. The installer's
// bytes move in from the download and are never copied afterwards: they do not change once
// staged, so whoever installs them shares them.
struct StagedUpdate {
    updater::UpdateDescription description;
    std::shared_ptr<const updater::ContentBuffer> installer;
};

// Empty until a download has been verified.
struct Staged {
    Guarded<std::optional<StagedUpdate>> update;
};

}  // namespace velko::update_flow
