#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "base/result.h"
#include "platform/gtk/bridge_scheme.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/navigation_guard.h"

namespace velko::platform::gtk {

// A web view's context and the navigation guard that its web processes ask.
struct GuardedContext {
    WebKitWebContext* context = nullptr;
    std::shared_ptr<NavigationGuard> guard;
};

// The web contexts of the program's web views: one for each profile folder, shared by every
// view on that folder (and by the pop-ups those views open), so that they see the same cookies
// and site storage. An empty folder means the engine's own default context. Their web processes
// all ask one navigation guard, which these own and hand to each web view.
class WebContexts {
public:
    WebContexts() = default;
    ~WebContexts();
    WebContexts(const WebContexts&) = delete;
    WebContexts& operator=(const WebContexts&) = delete;

    // The context for `data_folder`, made on first use: website data and cache under the
    // folder, cookies kept in an SQLite file there. The folder is created with its parents; a
    // failure to create it, or to start the guard, is an error.
    Result<GuardedContext> context_for(const std::string& data_folder);

    // Every context answers the bridge scheme; requests no described web view claims go here.
    void set_unclaimed_scheme_handler(UnclaimedSchemeHandler handler) { m_unclaimed = std::move(handler); }

private:
    Result<std::shared_ptr<NavigationGuard>> guard();

    UnclaimedSchemeHandler m_unclaimed;
    std::shared_ptr<NavigationGuard> m_guard;
    std::string m_guard_failure;
    std::map<std::string, GObjectPtr<WebKitWebContext>> m_contexts;
};

}  // namespace velko::platform::gtk
