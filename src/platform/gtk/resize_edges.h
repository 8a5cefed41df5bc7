#pragma once

#include <gtk/gtk.h>

namespace velko::platform::gtk {

// A window without a system frame keeps its edges for resizing: thin bands along the four
// sides and at the four corners, above the web view that fills `overlay`, where the cursor shows
// the resize shape and a press of the first button hands the resize to the window manager.
void add_resize_edges(GtkOverlay* overlay);

}  // namespace velko::platform::gtk
