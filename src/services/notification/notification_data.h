#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/url.h"
#include "services/updater/rfc3339.h"

namespace velko::notification {

struct Attachment {
    std::string id;
    Url url;
};

// The calendar fields a repeating schedule matches; an absent field matches every value.
struct ScheduleInterval {
    std::optional<uint16_t> year;
    std::optional<uint8_t> month;
    std::optional<uint8_t> day;
    std::optional<uint8_t> weekday;  // 1 (Sunday) to 7
    std::optional<uint8_t> hour;
    std::optional<uint8_t> minute;
    std::optional<uint8_t> second;
};

enum class ScheduleUnit { Year, Month, TwoWeeks, Week, Day, Hour, Minute, Second };

struct ScheduleAt {
    updater::DateTime date;
    bool repeating = false;
    bool allow_while_idle = false;
};

struct ScheduleOnInterval {
    ScheduleInterval interval;
    bool allow_while_idle = false;
};

struct ScheduleEvery {
    ScheduleUnit interval = ScheduleUnit::Day;
    uint32_t count = 1;
    bool allow_while_idle = false;
};

using Schedule = std::variant<ScheduleAt, ScheduleOnInterval, ScheduleEvery>;

// The options a page passes with a notification. Only the title, body and sound change what the
// user sees on this desktop; the other fields are read so that a malformed one is refused.
struct NotificationData {
    int32_t id = 0;
    std::optional<std::string> channel_id;
    std::optional<std::string> title;
    std::optional<std::string> body;
    std::optional<Schedule> schedule;
    std::optional<std::string> large_body;
    std::optional<std::string> summary;
    std::optional<std::string> action_type_id;
    std::optional<std::string> group;
    bool group_summary = false;
    std::optional<std::string> sound;
    std::vector<std::string> inbox_lines;
    std::optional<std::string> icon;
    std::optional<std::string> large_icon;
    std::optional<std::string> icon_color;
    std::vector<Attachment> attachments;
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();
    bool ongoing = false;
    bool auto_cancel = false;
    bool silent = false;
};

// Reads the options object. Every one of the twenty keys is checked for its type, whether the
// program uses it or not; unknown keys are ignored. A missing `id` is drawn from `random_id`.
// The error is the reason, worded to follow the argument error's colon.
Result<NotificationData> read_notification_data(const nlohmann::ordered_json& options,
                                                const std::function<int32_t()>& random_id);

// Reads the `options` argument out of the call's JSON text, which is parsed strictly so that a
// key given twice, anywhere in it, is refused rather than silently taking one of the copies.
// The error is the reason, as above.
Result<NotificationData> read_notification_options(std::string_view args_json_text,
                                                   const std::function<int32_t()>& random_id);

}  // namespace velko::notification
