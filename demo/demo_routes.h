#pragma once

#include <httplib.h>

namespace velko::demo {

// The whole service: the sign-in page and its style sheet, and the update endpoint, which
// always answers that there is no update. Every other request gets httplib's 404.
void add_demo_routes(httplib::Server& server);

}  // namespace velko::demo
