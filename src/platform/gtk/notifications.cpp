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

}  // namespace

Status send_desktop_notification(const DesktopNotification& notification) {
    std::lock_guard lock(g_libnotify_mutex);
    if (!notify_is_initted() && !notify_init(notification.app_name.c_str())) {
        return make_error("the notification library could not start");
    }
    auto shown = GObjectPtr<NotifyNotification>::adopt(
        notify_notification_new(notification.summary.c_str(), notification.body.c_str(), nullptr));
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
