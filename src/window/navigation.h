#pragma once

#include "base/url.h"
#include "platform/platform.h"
#include "shell/app.h"

namespace velko::window {

// Whether the main frame of window "main" may load `url`.
bool handle_navigation(const shell::ApplicationHandle& app, const Url& url);

// Whether a request for a new window may open one.
platform::NewWindowVerdict handle_new_window(const shell::ApplicationHandle& app, const Url& url);

}  // namespace velko::window
