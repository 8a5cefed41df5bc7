#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "services/notification/notification_data.h"

namespace velko::notification {

// What a page's sound name asks the notification daemon for.
struct SoundChoice {
    enum class Kind {
        Silent,   // no known sound: the daemon is asked to play none
        Default,  // the daemon's own notification sound: no sound hint at all
        Named,    // a sound of the freedesktop sound naming scheme
    };
    Kind kind = Kind::Silent;
    std::string sound_name;  // for Named
    bool operator==(const SoundChoice&) const = default;
};

// The sound table: the system notification sounds a page may name, exactly and with case, and
// the freedesktop sound each stands for. Looping sounds play once here; the daemon has no loop.
SoundChoice choose_sound(const std::optional<std::string>& sound);

// Who shows the notification: the program's name and identifier.
struct Sender {
    std::string product_name;  // the title when the page gives none
    std::string identifier;    // the application name and the desktop entry
};

// The notification the daemon is sent for the page's options: the title (or the product name),
// the body (or nothing), the desktop entry and the sound hints. No other option is used.
platform::DesktopNotification build_desktop_notification(const NotificationData& data, const Sender& sender);

}  // namespace velko::notification
