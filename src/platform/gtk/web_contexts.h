#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "base/result.h"
#include "platform/gtk/bridge_scheme.h"
#include "platform/gtk/gobject_ptr.h"

namespace velko::platform::gtk {

// The web contexts of the program's web views: one for each profile folder, shared by every
// view on that folder (and by the pop-ups those views open), so that they see the same cookies
// and site storage. An empty folder means the engine's own default context.
class WebContexts {
public:
    // The context for `data_folder`, made on first use: website data and cache under the
    // folder, cookies kept in an SQLite file there. The folder is created with its parents; a
    // failure to create it is an error.
    Result<WebKitWebContext*> context_for(const std::string& data_folder);

    // Every context answers the bridge scheme; requests no described web view claims go here.
    void set_unclaimed_scheme_handler(UnclaimedSchemeHandler handler) { m_unclaimed = std::move(handler); }

private:
    UnclaimedSchemeHandler m_unclaimed;
    std::map<std::string, GObjectPtr<WebKitWebContext>> m_contexts;
};

}  // namespace velko::platform::gtk
