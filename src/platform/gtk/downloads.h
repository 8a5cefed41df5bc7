#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace velko::platform::gtk {

// Puts every download of `context` to the download handler of the view it belongs to, with the
// destination a browser would pick without asking: the user's download folder and the file name
// the server suggests. The engine never shows a dialog of its own. Connecting twice is harmless.
void connect_downloads(WebKitWebContext* context);

// The proposed destination for a suggested file name.
std::string proposed_download_path(const std::string& suggested_filename);

}  // namespace velko::platform::gtk
