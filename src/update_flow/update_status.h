#pragma once

#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/window.h"

namespace velko::update_flow {

// The script that tells the page an update status: sets window.velkoUpdate and dispatches
// "velkoupdate".
std::string update_status_script(const std::string& version, double done);

// The script that tells the page that the update it was shown is gone (its download failed).
inline constexpr std::string_view UPDATE_CLEARED_SCRIPT =
    "window.velkoUpdate=null;dispatchEvent(new Event('velkoupdate'))";

// Stores the status in Ready and sends it to window "main", when that exists (any thread; the
// script is not waited for). Without the window the status waits for the next finished load.
void publish_update_status(const shell::ApplicationHandle& app, const std::string& version, double done);

// Empties Ready and tells window "main", when it exists, that there is no update.
void clear_update_status(const shell::ApplicationHandle& app);

// Sends the stored status again to every document of window "main" that finishes loading.
void handle_page_load(const shell::ApplicationHandle& app, shell::Window& window,
                      const shell::PageLoadPayload& payload);

}  // namespace velko::update_flow
