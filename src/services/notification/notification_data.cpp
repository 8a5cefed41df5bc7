/*
 * Parses the JSON arguments of a notification request into NotificationData, checking each
 * member's type and range. read_notification_options parses the text and takes its "options"
 * member. read_notification_data reads the top-level fields through Fields, a reader bound to one
 * object and its path. Nested objects go through sub_object, which adds the key to the path, so
 * errors name places such as "schedule.every.count" or "attachments[1].url". Reading stops at the
 * first failure, and that error is returned in place of any partial data.
 */
#include "services/notification/notification_data.h"

#include <array>
#include <limits>
#include <utility>

#include "base/json.h"
#include "shell/command_args.h"

namespace velko::notification {

namespace {

using Json = nlohmann::ordered_json;

// Gives messages such as "title must be a string or null, not " followed by the JSON kind that was
// found.
Error wrong_type(const std::string& where, const std::string& expected, const Json& found) {
    return make_error(where + " must be " + expected + ", not " + shell::json_kind(found));
}

// The members of one JSON object, read by key with the path of the object in every error.
class Fields {
public:
    // Keeps a reference to `object`, so the JSON must outlive this reader.
    Fields(const Json& object, std::string path) : m_object(object), m_path(std::move(path)) {}

    // With path "schedule.every" and key "count" this gives "schedule.every.count"; with the empty
    // top-level path it gives the key alone.
    std::string where(std::string_view key) const {
        return (m_path.empty() ? "" : m_path + ".") + std::string(key);
    }
    const Json* find(std::string_view key) const {
        auto it = m_object.find(key);
        return it == m_object.end() ? nullptr : &*it;
    }

    Result<std::optional<std::string>> optional_text(std::string_view key) const {
        const Json* value = find(key);
        // An absent key and null both read as no value; any other non-string is an error.
        if (value == nullptr || value->is_null()) return std::optional<std::string>();
        if (!value->is_string()) return wrong_type(where(key), "a string or null", *value);
        return std::optional<std::string>(value->get<std::string>());
    }

    Result<std::string> text(std::string_view key) const {
        const Json* value = find(key);
        // A required string: null is not accepted, and it is reported as the wrong type.
        if (value == nullptr) return make_error(where(key) + " is missing");
        if (!value->is_string()) return wrong_type(where(key), "a string", *value);
        return value->get<std::string>();
    }

    // A missing flag is false; null is not a flag.
    Result<bool> flag(std::string_view key) const {
        const Json* value = find(key);
        if (value == nullptr) return false;
        if (!value->is_boolean()) return wrong_type(where(key), "a boolean", *value);
        return value->get<bool>();
    }

    // A whole number in [low, high]; 2.0 is a fraction written as such, not a whole number.
    Result<std::optional<int64_t>> whole(std::string_view key, int64_t low, int64_t high,
                                         bool null_allowed) const {
        const Json* value = find(key);
        // A missing key always gives an empty optional, even when null is not allowed, so callers
        // that need the value must check for it themselves. When `null_allowed` is false, null
        // goes on to the type error.
        if (value == nullptr || (null_allowed && value->is_null())) return std::optional<int64_t>();
        const std::string range = "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
        // Non-negative integers are tested as unsigned first and compared in uint64_t, so a value
        // above the int64_t maximum is rejected rather than wrapped.
        if (value->is_number_unsigned()) {
            uint64_t n = value->get<uint64_t>();
            if (n > static_cast<uint64_t>(high) || static_cast<int64_t>(n) < low) return make_error(where(key) + " must be " + range + ", not " + value->dump());
            return std::optional<int64_t>(static_cast<int64_t>(n));
        }
        if (value->is_number_integer()) {
            int64_t n = value->get<int64_t>();
            if (n < low || n > high) return make_error(where(key) + " must be " + range + ", not " + value->dump());
            return std::optional<int64_t>(n);
        }
        // Fractions such as 2.0 or 1.5, strings and booleans all end here.
        return wrong_type(where(key), range, *value);
    }

private:
    const Json& m_object;
    std::string m_path;
};

// Checks that the member is an object, then reads it with a reader whose path is the owner's path
// plus `key`.
template <typename T>
Result<T> sub_object(const Fields& owner, std::string_view key, const Json& value,
                     Result<T> (*read)(const Fields&)) {
    if (!value.is_object()) return wrong_type(owner.where(key), "an object", value);
    return read(Fields(value, owner.where(key)));
}

Result<ScheduleInterval> read_interval(const Fields& f) {
    ScheduleInterval out;
    struct Part {
        const char* key;
        int64_t low;
        int64_t high;
    };
    // Every part is optional, and null is the same as absent. Each part is checked against its own
    // range only: weekday 1 to 7, year 0 to 9999.
    static constexpr std::array<Part, 7> parts{{{"year", 0, 9999}, {"month", 1, 12}, {"day", 1, 31},
                                                {"weekday", 1, 7}, {"hour", 0, 23}, {"minute", 0, 59},
                                                {"second", 0, 59}}};
    std::array<std::optional<int64_t>, 7> values;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto value = f.whole(parts[i].key, parts[i].low, parts[i].high, true);
        if (!value) return value.error();
        values[i] = *value;
    }
    // The ranges above keep each value within uint8_t, and the year (at most 9999) within
    // uint16_t.
    auto narrow = [](const std::optional<int64_t>& v) {
        return v ? std::optional<uint8_t>(static_cast<uint8_t>(*v)) : std::nullopt;
    };
    if (values[0]) out.year = static_cast<uint16_t>(*values[0]);
    out.month = narrow(values[1]);
    out.day = narrow(values[2]);
    out.weekday = narrow(values[3]);
    out.hour = narrow(values[4]);
    out.minute = narrow(values[5]);
    out.second = narrow(values[6]);
    return out;
}

// The date is required and must parse as RFC 3339; the two flags default to false when missing.
Result<ScheduleAt> read_at(const Fields& f) {
    ScheduleAt out;
    auto date = f.text("date");
    if (!date) return date.error();
    auto parsed = updater::parse_rfc3339(*date);
    if (!parsed) return make_error(f.where("date") + " is not an RFC 3339 date and time: " + parsed.error().message);
    out.date = std::move(parsed).value();
    auto repeating = f.flag("repeating");
    if (!repeating) return repeating.error();
    auto idle = f.flag("allowWhileIdle");
    if (!idle) return idle.error();
    out.repeating = *repeating;
    out.allow_while_idle = *idle;
    return out;
}

Result<ScheduleOnInterval> read_on_interval(const Fields& f) {
    ScheduleOnInterval out;
    // The inner "interval" object is required, so with the reader's path an error reads like
    // "schedule.interval.interval.hour".
    const Json* interval = f.find("interval");
    if (interval == nullptr) return make_error(f.where("interval") + " is missing");
    auto read = sub_object<ScheduleInterval>(f, "interval", *interval, read_interval);
    if (!read) return read.error();
    out.interval = *read;
    auto idle = f.flag("allowWhileIdle");
    if (!idle) return idle.error();
    out.allow_while_idle = *idle;
    return out;
}

Result<ScheduleEvery> read_every(const Fields& f) {
    static constexpr std::array<std::pair<const char*, ScheduleUnit>, 8> units{{
        {"year", ScheduleUnit::Year}, {"month", ScheduleUnit::Month}, {"twoWeeks", ScheduleUnit::TwoWeeks},
        {"week", ScheduleUnit::Week}, {"day", ScheduleUnit::Day}, {"hour", ScheduleUnit::Hour},
        {"minute", ScheduleUnit::Minute}, {"second", ScheduleUnit::Second}}};
    ScheduleEvery out;
    auto unit = f.text("interval");
    if (!unit) return unit.error();
    bool known = false;
    // Unit names are matched exactly and with case; they are all distinct, so at most one sets the
    // unit.
    for (const auto& [name, value] : units) {
        if (*unit == name) {
            out.interval = value;
            known = true;
        }
    }
    if (!known) return make_error(f.where("interval") + " names no known unit of time");
    // The count runs from 1 to the uint32_t maximum. A count of 0 fails the range check; a missing
    // count gives an empty optional, which the next check turns into an error.
    auto count = f.whole("count", 1, std::numeric_limits<uint32_t>::max(), false);
    if (!count) return count.error();
    if (!*count) return make_error(f.where("count") + " is missing");
    out.count = static_cast<uint32_t>(**count);
    auto idle = f.flag("allowWhileIdle");
    if (!idle) return idle.error();
    out.allow_while_idle = *idle;
    return out;
}

Result<Schedule> read_schedule(const Fields& f, const Json& object) {
    // The schedule must have exactly one member: both {} and {"at": ..., "every": ...} are
    // rejected.
    if (object.size() != 1) return make_error("schedule must hold exactly one of at, interval and every");
    const auto only = object.begin();
    const std::string& key = only.key();
    const Json& value = only.value();
    // Lifts each form's own result into the Schedule variant, or passes its error on unchanged.
    auto wrap = [](auto read) -> Result<Schedule> {
        if (!read) return read.error();
        return Schedule(std::move(read).value());
    };
    const std::string path = "schedule";
    if (key == "at") return wrap(sub_object<ScheduleAt>(Fields(object, path), "at", value, read_at));
    if (key == "interval") {
        return wrap(sub_object<ScheduleOnInterval>(Fields(object, path), "interval", value, read_on_interval));
    }
    if (key == "every") return wrap(sub_object<ScheduleEvery>(Fields(object, path), "every", value, read_every));
    // `f` is the top-level reader with an empty path, so this reads "schedule has the unknown form
    // " followed by the key.
    return make_error(f.where("schedule") + " has the unknown form " + key);
}

// A missing key gives an empty list. Null is not an array and is an error. A bad element is named
// by its index, for example "inboxLines[2]".
Result<std::vector<std::string>> read_lines(const Fields& f, std::string_view key) {
    std::vector<std::string> lines;
    const Json* value = f.find(key);
    if (value == nullptr) return lines;
    if (!value->is_array()) return wrong_type(f.where(key), "an array of strings", *value);
    for (std::size_t i = 0; i < value->size(); ++i) {
        const Json& line = (*value)[i];
        if (!line.is_string()) return wrong_type(f.where(key) + "[" + std::to_string(i) + "]", "a string", line);
        lines.push_back(line.get<std::string>());
    }
    return lines;
}

// Each item needs a string id and an absolute url. The first bad item stops the read, and nothing
// is returned for the items before it.
Result<std::vector<Attachment>> read_attachments(const Fields& f) {
    std::vector<Attachment> out;
    const Json* value = f.find("attachments");
    if (value == nullptr) return out;
    if (!value->is_array()) return wrong_type(f.where("attachments"), "an array", *value);
    for (std::size_t i = 0; i < value->size(); ++i) {
        const Json& item = (*value)[i];
        const std::string where = "attachments[" + std::to_string(i) + "]";
        if (!item.is_object()) return wrong_type(where, "an object", item);
        Fields fields(item, where);
        auto id = fields.text("id");
        if (!id) return id.error();
        auto url_text = fields.text("url");
        if (!url_text) return url_text.error();
        // Absolute only: there is no base address to resolve a relative one against.
        Result<Url> url = parse_url(*url_text);
        if (!url) return make_error(fields.where("url") + " is not an absolute URL: " + url.error().message);
        out.push_back(Attachment{std::move(id).value(), std::move(url).value()});
    }
    return out;
}

// Reads one optional text field into `target`; false with `error` set when it does not read.
bool take_text(const Fields& f, std::string_view key, std::optional<std::string>& target, Error& error) {
    auto value = f.optional_text(key);
    if (!value) {
        error = value.error();
        return false;
    }
    target = std::move(value).value();
    return true;
}

// Same as take_text, for a flag: missing reads as false and null is an error.
bool take_flag(const Fields& f, std::string_view key, bool& target, Error& error) {
    auto value = f.flag(key);
    if (!value) {
        error = value.error();
        return false;
    }
    target = *value;
    return true;
}

}  // namespace

Result<NotificationData> read_notification_data(const Json& options, const std::function<int32_t()>& random_id) {
    if (!options.is_object()) return wrong_type("the options", "an object", options);
    Fields f(options, "");
    NotificationData data;
    Error error;

    // Any int32_t value is accepted. `random_id` is called only when the id is missing; null is
    // rejected because null is not allowed here.
    auto id = f.whole("id", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), false);
    if (!id) return id.error();
    data.id = *id ? static_cast<int32_t>(**id) : random_id();

    // Pairs each key with the member it fills. They are read in this order, and the first failure
    // is returned.
    const std::pair<const char*, std::optional<std::string>*> texts[] = {
        {"channelId", &data.channel_id}, {"title", &data.title},       {"body", &data.body},
        {"largeBody", &data.large_body}, {"summary", &data.summary},   {"actionTypeId", &data.action_type_id},
        {"group", &data.group},          {"sound", &data.sound},       {"icon", &data.icon},
        {"largeIcon", &data.large_icon}, {"iconColor", &data.icon_color}};
    for (const auto& [key, target] : texts) {
        if (!take_text(f, key, *target, error)) return error;
    }
    const std::pair<const char*, bool*> flags[] = {{"groupSummary", &data.group_summary},
                                                   {"ongoing", &data.ongoing},
                                                   {"autoCancel", &data.auto_cancel},
                                                   {"silent", &data.silent}};
    for (const auto& [key, target] : flags) {
        if (!take_flag(f, key, *target, error)) return error;
    }

    // An absent or null schedule leaves data.schedule unset.
    if (const Json* schedule = f.find("schedule"); schedule != nullptr && !schedule->is_null()) {
        if (!schedule->is_object()) return wrong_type("schedule", "an object or null", *schedule);
        auto read = read_schedule(f, *schedule);
        if (!read) return read.error();
        data.schedule = std::move(read).value();
    }
    auto lines = read_lines(f, "inboxLines");
    if (!lines) return lines.error();
    data.inbox_lines = std::move(lines).value();
    auto attachments = read_attachments(f);
    if (!attachments) return attachments.error();
    data.attachments = std::move(attachments).value();
    // Any object is copied whole without looking inside it; null or any other kind is an error.
    if (const Json* extra = f.find("extra"); extra != nullptr) {
        if (!extra->is_object()) return wrong_type("extra", "an object", *extra);
        data.extra = *extra;
    }
    return data;
}

Result<NotificationData> read_notification_options(std::string_view args_json_text,
                                                   const std::function<int32_t()>& random_id) {
    // The whole text must parse strictly and be an object; its "options" member is then read as
    // the notification's options.
    Result<Json> args = parse_json_strict(args_json_text);
    if (!args) return args.error();
    if (!args->is_object()) return make_error("the arguments must be an object, not " + shell::json_kind(*args));
    auto options = args->find("options");
    if (options == args->end()) return make_error("the argument is missing");
    return read_notification_data(*options, random_id);
}

}  // namespace velko::notification
