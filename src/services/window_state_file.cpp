#include "services/window_state_file.h"

#include <array>
#include <limits>
#include <optional>

#include "base/json.h"
#include "base/text.h"

namespace velko::services {

namespace {

using Json = nlohmann::ordered_json;

// The members of a record, in the order in which they are written.
enum class Member { width, height, x, y, prev_x, prev_y, maximized, visible, decorated, fullscreen };

constexpr std::array<std::string_view, 10> MEMBER_NAMES = {
    "width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"};

std::optional<Member> member_named(std::string_view name) {
    for (std::size_t i = 0; i < MEMBER_NAMES.size(); ++i) {
        if (MEMBER_NAMES[i] == name) return static_cast<Member>(i);
    }
    return std::nullopt;
}

// An integer of the JSON text within [low, high]; a fraction, an exponent form or a number too
// large for the reader is refused even when its value is whole.
template <typename T>
Result<T> read_integer(const Json& value, std::string_view name) {
    constexpr int64_t low = std::numeric_limits<T>::min();
    constexpr int64_t high = std::numeric_limits<T>::max();
    auto out_of_range = [&] { return make_error("\"" + std::string(name) + "\" is out of range"); };
    if (value.is_number_unsigned()) {
        const uint64_t number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(high)) return out_of_range();
        return static_cast<T>(number);
    }
    if (value.is_number_integer()) {
        const int64_t number = value.get<int64_t>();
        if (number < low || number > high) return out_of_range();
        return static_cast<T>(number);
    }
    return make_error("\"" + std::string(name) + "\" is not an integer");
}

Result<bool> read_boolean(const Json& value, std::string_view name) {
    if (!value.is_boolean()) return make_error("\"" + std::string(name) + "\" is not a boolean");
    return value.get<bool>();
}

Status read_member(Member member, const Json& value, SavedWindowState& state) {
    const std::string_view name = MEMBER_NAMES[static_cast<std::size_t>(member)];
    auto set = [](auto& field, auto read) -> Status {
        if (!read) return read.error();
        field = *read;
        return Ok{};
    };
    switch (member) {
        case Member::width: return set(state.width, read_integer<uint32_t>(value, name));
        case Member::height: return set(state.height, read_integer<uint32_t>(value, name));
        case Member::x: return set(state.x, read_integer<int32_t>(value, name));
        case Member::y: return set(state.y, read_integer<int32_t>(value, name));
        case Member::prev_x: return set(state.prev_x, read_integer<int32_t>(value, name));
        case Member::prev_y: return set(state.prev_y, read_integer<int32_t>(value, name));
        case Member::maximized: return set(state.maximized, read_boolean(value, name));
        case Member::visible: return set(state.visible, read_boolean(value, name));
        case Member::decorated: return set(state.decorated, read_boolean(value, name));
        case Member::fullscreen: return set(state.fullscreen, read_boolean(value, name));
    }
    return make_error("unknown member");
}

Result<SavedWindowState> read_record(const Json& record) {
    if (!record.is_object()) return make_error("a record is not an object");
    SavedWindowState state;
    std::array<bool, MEMBER_NAMES.size()> seen{};
    // A repeated member never gets here: the strict reader refuses the text.
    for (const auto& [name, value] : record.items()) {
        std::optional<Member> member = member_named(name);
        if (!member) continue;
        if (Status read = read_member(*member, value, state); !read) return read.error();
        seen[static_cast<std::size_t>(*member)] = true;
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (!seen[i]) return make_error("a record lacks \"" + std::string(MEMBER_NAMES[i]) + "\"");
    }
    return state;
}

}  // namespace

Result<WindowStates> read_window_states(std::string_view text) {
    // The JSON reader would pass over a byte-order mark; the file is plain JSON text, so a mark
    // is as foreign as any other byte before the object.
    if (text.starts_with("\xEF\xBB\xBF")) return make_error("the window states begin with a byte-order mark");
    Result<Json> json = parse_json_strict(text);
    if (!json) return json.error();
    if (!json->is_object()) return make_error("the window states are not an object");
    WindowStates states;
    for (const auto& [label, value] : json->items()) {
        Result<SavedWindowState> record = read_record(value);
        if (!record) return make_error("the record of " + quote_text(label) + ": " + record.error().message);
        states.emplace(label, *record);
    }
    return states;
}

std::string write_window_states(const WindowStates& states) {
    Json table = Json::object();
    for (const auto& [label, state] : states) {
        table[label] = Json{
            {"width", state.width},       {"height", state.height},       {"x", state.x},
            {"y", state.y},               {"prev_x", state.prev_x},       {"prev_y", state.prev_y},
            {"maximized", state.maximized}, {"visible", state.visible}, {"decorated", state.decorated},
            {"fullscreen", state.fullscreen},
        };
    }
    return write_json_indented(table);
}

}  // namespace velko::services
