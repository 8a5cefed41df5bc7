#include "platform/gtk/web_contexts.h"

#include <cerrno>

#include "platform/gtk/downloads.h"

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

WebContexts::~WebContexts() {
    // A context may live on in a view the engine still holds; it must not call a guard whose
    // owners are gone.
    if (!m_guard) return;
    for (const auto& [folder, context] : m_contexts) m_guard->release_context(context.get());
}

// Started once: a failure stays the answer, since the extension would be missing each time.
Result<std::shared_ptr<NavigationGuard>> WebContexts::guard() {
    if (!m_guard && m_guard_failure.empty()) {
        Result<std::shared_ptr<NavigationGuard>> started = NavigationGuard::start();
        if (started) {
            m_guard = std::move(started.value());
        } else {
            m_guard_failure = started.error().message;
        }
    }
    if (!m_guard) return make_error(m_guard_failure);
    return m_guard;
}

Result<GuardedContext> WebContexts::context_for(const std::string& data_folder) {
    Result<std::shared_ptr<NavigationGuard>> guarded_by = guard();
    if (!guarded_by) return guarded_by.error();
    auto found = m_contexts.find(data_folder);
    if (found != m_contexts.end()) return GuardedContext{found->second.get(), *guarded_by};
    GObjectPtr<WebKitWebContext> context;
    if (data_folder.empty()) {
        context = GObjectPtr<WebKitWebContext>::retain(webkit_web_context_get_default());
    } else {
        auto made = make_profile_context(data_folder);
        if (!made) return made.error();
        context = std::move(made.value());
    }
    (*guarded_by)->guard_context(context.get());
    connect_downloads(context.get());
    register_bridge_scheme(context.get(), &m_unclaimed);
    WebKitWebContext* raw = context.get();
    m_contexts.emplace(data_folder, std::move(context));
    return GuardedContext{raw, *guarded_by};
}

}  // namespace velko::platform::gtk
