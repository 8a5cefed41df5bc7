#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/gtk/tls_trust.h"

namespace velko::platform::gtk {

// A pop-up that a page of `opener` asked for (an authorization page, say): a web view related
// to the opener, sharing its context and session, in a decorated window of its own. The window
// shows when the engine says the page is ready and goes away when the page closes itself or
// the user closes it. It belongs to no NativeWindow and reports to no handler. Returns the new
// view for the engine's "create" signal.
GtkWidget* open_popup(WebKitWebView* opener, const std::shared_ptr<ExtraCaTrust>& trust);

}  // namespace velko::platform::gtk
