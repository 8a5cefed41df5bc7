/*
 * Records and parses the notification calls on the session bus for end-to-end tests.
 * NotificationWatch::start launches a dbus-monitor that writes every Notify call's printout to
 * notify-calls.txt in the given folder, then launches the dunst daemon, and returns only once both
 * are up. calls_after re-reads that whole file and runs it through parse_notify_calls until enough
 * calls are there. The file is the only state shared between the monitor process and the test.
 */
#include "notification_watch.h"

#include "support/file_contents.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace velko::e2e {
namespace {

using namespace std::chrono_literals;

// Drops leading spaces only, which is how dbus-monitor indents nested arguments.
std::string trimmed(const std::string& line) {
    const auto start = line.find_first_not_of(' ');
    return start == std::string::npos ? "" : line.substr(start);
}

// The text of a line `string "..."`, with dbus-monitor's escapes of '"' and '\' undone.
std::optional<std::string> string_value(const std::string& line) {
    const std::string text = trimmed(line);
    if (text.rfind("string \"", 0) != 0 || text.back() != '"') return std::nullopt;
    std::string out;
    // Index 8 is the first character after `string "`, and the loop stops before the closing
    // quote. A backslash is skipped and the character after it is kept, so `string "a\"b"` gives
    // a"b. A backslash just before the closing quote is kept as it stands.
    for (std::size_t i = 8; i + 1 < text.size(); ++i) {
        if (text[i] == '\\' && i + 2 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

}  // namespace

std::vector<NotifyCall> parse_notify_calls(const std::string& text) {
    std::vector<NotifyCall> calls;
    std::istringstream lines(text);
    std::string line;
    // The call being read; it is empty while the lines belong to another message or come before
    // the first one.
    std::optional<NotifyCall> call;
    std::vector<std::string> strings;  // the call's top-level strings, in order
    std::optional<std::string> hint_key;
    int depth = 0;
    // Closes the current block. A Notify call counts only once four top-level strings have been
    // read, and the second of them (index 1) is not kept. The block is closed at each message
    // header and at the end of the text, so a call whose printing is still under way at read time
    // is included as soon as its fourth string is in.
    auto finish = [&] {
        if (call && strings.size() >= 4) {
            call->app_name = strings[0];
            call->summary = strings[2];
            call->body = strings[3];
            calls.push_back(*call);
        }
        call.reset();
        strings.clear();
    };
    while (std::getline(lines, line)) {
        // Every message header line ends the previous block. Only a header with both the Notify
        // member and the notifications interface opens a new one.
        if (line.rfind("method call", 0) == 0 || line.rfind("signal", 0) == 0 ||
            line.rfind("method return", 0) == 0 || line.rfind("error", 0) == 0) {
            finish();
            if (line.find("member=Notify") != std::string::npos &&
                line.find("interface=org.freedesktop.Notifications") != std::string::npos) {
                call.emplace();
                depth = 0;
            }
            continue;
        }
        if (!call) continue;
        const std::string item = trimmed(line);
        // Depth counts the open arrays and dict entries. Strings inside the actions array sit at
        // depth 1 and are ignored, while a hint's key and its variant sit at depth 2, inside a
        // dict entry of the hints array. A new dict entry forgets the previous key.
        if (item.rfind("array [", 0) == 0 || item.rfind("dict entry(", 0) == 0) {
            ++depth;
            hint_key.reset();
        } else if (item == "]" || item == ")") {
            --depth;
        } else if (depth == 0) {
            if (auto value = string_value(line)) strings.push_back(*value);
        } else if (depth == 2 && item.rfind("variant", 0) == 0 && hint_key) {
            call->hints[*hint_key] = trimmed(item.substr(7));
        } else if (depth == 2) {
            if (auto key = string_value(line)) hint_key = *key;
        }
    }
    finish();
    return calls;
}

Result<std::unique_ptr<NotificationWatch>> NotificationWatch::start(const std::vector<std::string>& env,
                                                                    const std::filesystem::path& folder) {
    std::unique_ptr<NotificationWatch> watch(new NotificationWatch());
    watch->m_log = folder / "notify-calls.txt";
    auto monitor = test::ChildProcess::spawn(
        {.argv = {"dbus-monitor", "--session", "interface='org.freedesktop.Notifications',member='Notify'"},
         .env = env,
         .stdout_path = watch->m_log.string()});
    if (!monitor) return monitor.error();
    watch->m_monitor.emplace(std::move(*monitor));
    auto daemon = test::ChildProcess::spawn({.argv = {"dunst"}, .env = env});
    if (!daemon) return daemon.error();
    watch->m_daemon.emplace(std::move(*daemon));
    // Ready once the daemon owns its name on the bus; the monitor, started first, is listening
    // by then.
    for (int tries = 0; tries < 500; ++tries) {
        auto owner = test::run_command({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                  "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                  "string:org.freedesktop.Notifications"},
                                 env);
        if (owner && owner->find("boolean true") != std::string::npos &&
            test::read_file(watch->m_log.string()).find("NameAcquired") != std::string::npos) {
            return watch;
        }
        std::this_thread::sleep_for(20ms);
    }
    return make_error("the notification daemon or the bus monitor did not start");
}

std::vector<NotifyCall> NotificationWatch::calls_after(std::size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<NotifyCall> calls = parse_notify_calls(test::read_file(m_log.string()));
    while (calls.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        calls = parse_notify_calls(test::read_file(m_log.string()));
    }
    return calls;
}

}  // namespace velko::e2e
