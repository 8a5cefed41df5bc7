#pragma once

#include <httplib.h>

#include <optional>

#include "demo_update.h"

namespace velko::demo {

// The whole service: the sign-in page and its style sheet, and the update endpoint, which
// announces `update` (at /installer) when there is one and otherwise answers that there is no
// update. Every other request gets httplib's 404.
void add_demo_routes(httplib::Server& server, int port, std::optional<DemoUpdate> update);

}  // namespace velko::demo
