#pragma once

#include "sandbox.h"

#include "base/result.h"

#include <string>
#include <vector>

namespace velko::e2e {

// Makes a recording program the sandbox user's default for web, mail and telephone addresses,
// the way a desktop does it: a desktop entry in the user's applications folder and the defaults
// in the user's mimeapps.list. The program writes each address it is started with on a line of
// its own.
Status install_link_recorder(const Sandbox& sandbox);

// The addresses the recording program was started with so far, oldest first.
std::vector<std::string> recorded_links(const Sandbox& sandbox);

}  // namespace velko::e2e
