#include "platform/gtk/notifications.h"

#include <libnotify/notify.h>

#include <mutex>

#include "platform/gtk/gobject_ptr.h"

namespace velko::platform::gtk {

namespace {

std::mutex g_libnotify_mutex;

GVariant* hint_value(const NotificationHint& hint) {
    if (const auto* text = std::get_if<std::string>(&hint.value)) return g_variant_new_string(text->c_str());
    return g_variant_new_boolean(std::get<bool>(hint.value) ? TRUE : FALSE);
}

// Whether the daemon reads markup in what it shows ("body-markup" among its capabilities).
// Asked of the daemon that takes this notification, since a daemon may be replaced while the
// program runs.
bool daemon_reads_markup() {
    GList* capabilities = notify_get_server_caps();
    bool markup = false;
    for (GList* item = capabilities; item != nullptr; item = item->next) {
        if (g_strcmp0(static_cast<const char*>(item->data), "body-markup") == 0) markup = true;
    }
    g_list_free_full(capabilities, g_free);
    return markup;
}

// The text as the daemon shows it: a daemon that reads markup gets it escaped, so that a title
// or body from a page ("a < b", "<a href=...>", "<img src=...>") is shown as written.
std::string shown_text(const std::string& text, bool markup) {
    if (!markup) return text;
    GCharPtr escaped(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
    return escaped.get();
}

}  // namespace

Status send_desktop_notification(const DesktopNotification& notification) {
    std::lock_guard lock(g_libnotify_mutex);
    if (!notify_is_initted() && !notify_init(notification.app_name.c_str())) {
        return make_error("the notification library could not start");
    }
    const bool markup = daemon_reads_markup();
    const std::string summary = shown_text(notification.summary, markup);
    const std::string body = shown_text(notification.body, markup);
    auto shown = GObjectPtr<NotifyNotification>::adopt(notify_notification_new(summary.c_str(), body.c_str(), nullptr));
    notify_notification_set_app_name(shown.get(), notification.app_name.c_str());
    // The hint values are floating references, which libnotify takes over.
    for (const NotificationHint& hint : notification.hints) {
        notify_notification_set_hint(shown.get(), hint.name.c_str(), hint_value(hint));
    }
    GErrorPtr error;
    if (!notify_notification_show(shown.get(), error.out())) {
        return make_error(std::string("the notification daemon did not take the notification: ") +
                          error.message());
    }
    return Ok{};
}

}  // namespace velko::platform::gtk
