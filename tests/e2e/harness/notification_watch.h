#pragma once

#include "support/child_process.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velko::e2e {

// A Notify call to the notification daemon, as dbus-monitor printed it.
struct NotifyCall {
    std::string app_name;
    std::string summary;
    std::string body;
    // Each hint's value as dbus-monitor prints it, e.g. `string "message-new-email"` or
    // `boolean true`.
    std::map<std::string, std::string> hints;
};

// The Notify calls in dbus-monitor's text, oldest first.
std::vector<NotifyCall> parse_notify_calls(const std::string& text);

// The session's notification daemon (dunst) and a dbus-monitor that records every Notify call
// on the session bus into a file.
class NotificationWatch {
public:
    static Result<std::unique_ptr<NotificationWatch>> start(const std::vector<std::string>& env,
                                                            const std::filesystem::path& folder);

    // Waits up to `limit` for the `count`-th Notify call and gives all seen so far.
    std::vector<NotifyCall> calls_after(std::size_t count, std::chrono::milliseconds limit) const;

private:
    NotificationWatch() = default;
    std::filesystem::path m_log;
    std::optional<test::ChildProcess> m_daemon;
    std::optional<test::ChildProcess> m_monitor;
};

}  // namespace velko::e2e
