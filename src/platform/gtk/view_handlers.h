#pragma once

#include <webkit2/webkit2.h>

#include "platform/platform.h"

namespace velko::platform::gtk {

// Ties a web view to its owner's handlers, so that signals of shared objects (a context's
// downloads) find them. The owner clears it before it lets go of the handlers.
void set_view_handlers(WebKitWebView* view, WebViewHandlers* handlers);
// The handlers of `view`, or null for views the program did not describe (pop-ups).
WebViewHandlers* view_handlers(WebKitWebView* view);

}  // namespace velko::platform::gtk
