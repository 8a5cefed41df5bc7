#pragma once

#include <string>

#include "shell/app.h"
#include "shell/window.h"

namespace velko::update {

// The script that tells the page an update status: sets window.velkoUpdate and dispatches
// "velkoupdate".
std::string update_status_script(const std::string& version, double done);

// Sends the stored status again to every document of window "main" that finishes loading.
void handle_page_load(const shell::ApplicationHandle& app, shell::Window& window,
                      const shell::PageLoadPayload& payload);

}  // namespace velko::update
