#include "platform/gtk/web_contexts.h"

#include <cerrno>

#include "platform/gtk/downloads.h"
#include "platform/gtk/navigation_guard.h"

namespace velko::platform::gtk {
namespace {

std::string child_path(const std::string& folder, const char* name) {
    GCharPtr path(g_build_filename(folder.c_str(), name, nullptr));
    return path.get();
}

Result<GObjectPtr<WebKitWebContext>> make_profile_context(const std::string& folder) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        int error = errno;
        return make_error("cannot create the web view's data folder " + folder + ": " +
                          g_strerror(error));
    }
    std::string data_dir = child_path(folder, "data");
    std::string cache_dir = child_path(folder, "cache");
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(),
        nullptr));
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(manager.get());
    webkit_cookie_manager_set_persistent_storage(cookies,
                                                 child_path(folder, "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    // What browsers do by default: the page's own site may keep cookies, embedded third
    // parties may not.
    webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
    return GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));
}

}  // namespace

Result<WebKitWebContext*> WebContexts::context_for(const std::string& data_folder) {
    auto found = m_contexts.find(data_folder);
    if (found != m_contexts.end()) return found->second.get();
    GObjectPtr<WebKitWebContext> context;
    if (data_folder.empty()) {
        context = GObjectPtr<WebKitWebContext>::retain(webkit_web_context_get_default());
    } else {
        auto made = make_profile_context(data_folder);
        if (!made) return made.error();
        context = std::move(made.value());
    }
    Result<NavigationGuard*> guard = NavigationGuard::instance();
    if (!guard) return guard.error();
    (*guard)->guard_context(context.get());
    connect_downloads(context.get());
    register_bridge_scheme(context.get(), &m_unclaimed);
    WebKitWebContext* raw = context.get();
    m_contexts.emplace(data_folder, std::move(context));
    return raw;
}

}  // namespace velko::platform::gtk
