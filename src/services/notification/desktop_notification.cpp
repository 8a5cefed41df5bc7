/*
 * Turns a page's notification options into the message sent to the desktop notification daemon.
 * choose_sound matches the page's sound name against two tables, exactly and with case: first the
 * one-shot names, then the looping stems followed by an allowed number. build_desktop_notification
 * fills in the title, body and desktop entry, then turns the sound choice into at most one hint.
 */
#include "services/notification/desktop_notification.h"

#include <array>
#include <utility>

namespace velko::notification {

namespace {

// The sounds played once.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> ONE_SHOT_SOUNDS{{
    {"IM", "message-new-instant"},
    {"Mail", "message-new-email"},
    {"Reminder", "alarm-clock-elapsed"},
    {"SMS", "message-new-instant"},
}};

// The looping sounds: "Alarm" and "Call", alone or numbered 2 to 10.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> LOOPING_SOUNDS{{
    {"Alarm", "alarm-clock-elapsed"},
    {"Call", "phone-incoming-call"},
}};

// `suffix` is what follows a looping stem: "Call" leaves "" (the bare name), "Call3" leaves "3",
// and "Call1" or "Call11" leave suffixes that are not accepted.
bool is_loop_number(std::string_view suffix) {
    if (suffix.empty()) return true;
    static constexpr std::array<std::string_view, 9> numbers{"2", "3", "4", "5", "6", "7", "8", "9", "10"};
    for (std::string_view number : numbers) {
        if (suffix == number) return true;
    }
    return false;
}

}  // namespace

SoundChoice choose_sound(const std::optional<std::string>& sound) {
    // An absent sound and an unknown name both end in the default-constructed choice, Silent, so
    // the daemon is told to stay quiet.
    if (!sound) return {};
    const std::string_view name = *sound;
    if (name == "Default") return {SoundChoice::Kind::Default, ""};
    for (const auto& [page_name, sound_name] : ONE_SHOT_SOUNDS) {
        if (name == page_name) return {SoundChoice::Kind::Named, std::string(sound_name)};
    }
    for (const auto& [stem, sound_name] : LOOPING_SOUNDS) {
        // "Alarm10" matches the stem "Alarm" with suffix "10" and gives alarm-clock-elapsed;
        // "Alarmx" has the suffix "x" and falls through to Silent.
        if (name.starts_with(stem) && is_loop_number(name.substr(stem.size()))) {
            return {SoundChoice::Kind::Named, std::string(sound_name)};
        }
    }
    return {};
}

platform::DesktopNotification build_desktop_notification(const NotificationData& data, const Sender& sender) {
    platform::DesktopNotification out;
    out.app_name = sender.identifier;
    out.summary = data.title ? *data.title : sender.product_name;
    out.body = data.body ? *data.body : "";
    out.hints.push_back({"desktop-entry", sender.identifier});
    const SoundChoice sound = choose_sound(data.sound);
    // Named and Silent each add one hint; Default adds none, which leaves the sound to the daemon.
    switch (sound.kind) {
        case SoundChoice::Kind::Named: out.hints.push_back({"sound-name", sound.sound_name}); break;
        case SoundChoice::Kind::Silent: out.hints.push_back({"suppress-sound", true}); break;
        case SoundChoice::Kind::Default: break;
    }
    return out;
}

}  // namespace velko::notification
