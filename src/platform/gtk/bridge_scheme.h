#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "platform/platform.h"

namespace velko::platform::gtk {

using UnclaimedSchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// Registers the bridge scheme with `context`, as secure and CORS-enabled, once per context.
// A request goes to the bridge handlers of the web view that made it; requests of views without
// them go to `*unclaimed` (when set), which must outlive the context.
void register_bridge_scheme(WebKitWebContext* context, const UnclaimedSchemeHandler* unclaimed);

}  // namespace velko::platform::gtk
