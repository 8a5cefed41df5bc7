#pragma once

#include <memory>
#include <vector>

#include "shell/service.h"

namespace velko::shell {

// The shell's own services, in the order the shell adds and starts them, before the builder's.
std::vector<std::unique_ptr<Service>> new_core_services();

}  // namespace velko::shell
