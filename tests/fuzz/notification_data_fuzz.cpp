// Feeds arbitrary bytes through what a page's notify arguments go through: the strict reader of
// the arguments' text, the options reader and the notification built from them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/notification/desktop_notification.h"
#include "services/notification/notification_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    velko::Result<velko::notification::NotificationData> options =
        velko::notification::read_notification_options(text, [] { return 1; });
    if (!options) return 0;
    (void)velko::notification::build_desktop_notification(*options, {"Velko Email", "email.velko.desktop"});
    return 0;
}
