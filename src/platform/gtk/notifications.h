#pragma once

#include "base/result.h"
#include "platform/platform.h"

namespace velko::platform::gtk {

// Sends the notification through libnotify to the notification daemon on the session bus, and
// waits for the daemon's answer. Any thread: libnotify keeps process-wide state without a lock
// of its own, so calls take turns here.
Status send_desktop_notification(const DesktopNotification& notification);

}  // namespace velko::platform::gtk
