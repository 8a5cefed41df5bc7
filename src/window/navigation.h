#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/url.h"
#include "platform/platform.h"
#include "shell/app.h"

namespace velko::window {

// The host of the sign-in page: the service's own host.
std::string service_host(const shell::ApplicationHandle& app);

// The schemes whose addresses go to the desktop's default programs.
bool is_external_scheme(const Url& url);
// The one pop-up that may open: the music service's authorization page over https.
bool is_authorize_popup_url(const shell::ApplicationHandle& app, const Url& url);

// Whether the main frame of window "main" may load `url`. The page's private "velko:" addresses
// are carried out here and never load; outside addresses go to the desktop's default programs.
// Main thread.
bool handle_navigation(const shell::ApplicationHandle& app, const Url& url);

// Whether a request for a new window may open one. Only the authorization pop-up opens, as the
// web view's own window; outside addresses go to the desktop's default programs. Main thread.
platform::NewWindowVerdict handle_new_window(const shell::ApplicationHandle& app, const Url& url);

// Every download goes ahead, to the destination the web view proposed.
bool handle_download(const Url& url, std::string& destination);

}  // namespace velko::window
