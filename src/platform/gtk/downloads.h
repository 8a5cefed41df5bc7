#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace velko::platform::gtk {

// Puts every download of `context` to the download handler of the view it belongs to, with the
// destination a browser would pick without asking: the user's download folder (the desktop's
// XDG download folder, else ~/Downloads; made when missing) and the file name the server
// suggests, numbered as the browsers do ("report (1).pdf") when the folder holds that name
// already. The file is created for the download before the engine opens it, so that a download
// never replaces or removes a file of the user. The engine never shows a dialog of its own.
// Connecting twice is harmless.
void connect_downloads(WebKitWebContext* context);

// The proposed destination for a suggested file name.
std::string proposed_download_path(const std::string& suggested_filename);

}  // namespace velko::platform::gtk
