#pragma once

#include <memory>

#include "shell/service.h"

namespace velko::notification {

// The "notification" service: desktop notifications for the pages, their window.Notification,
// and the permission commands, which always grant. Of the notification commands only `notify`,
// `request_permission` and `is_permission_granted` exist here; the shell answers every other
// one as not found.
std::unique_ptr<shell::Service> make_notification_service();

}  // namespace velko::notification
