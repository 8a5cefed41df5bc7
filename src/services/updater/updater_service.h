#pragma once

#include <memory>

#include "base/result.h"
#include "services/updater/updater.h"
#include "shell/app.h"
#include "shell/service.h"

namespace velko::updater {

// The shell's service named "updater". When the shell starts it, it reads the "updater" section
// of the built-in configuration; settings that cannot be used (an endpoint that is not https,
// for one) stop the shell from starting.
std::unique_ptr<shell::Service> new_updater_service();

// An updater for one check, from the running service's settings and the program's package
// information and arguments. An error when the service has not been started.
Result<Updater> build_updater(const shell::ApplicationHandle& app);

}  // namespace velko::updater
