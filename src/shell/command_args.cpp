/*
 * Helpers for commands that read their arguments from a CommandCall: a lookup that treats null as
 * absent, error texts naming the command and argument, a description of a JSON value's kind, and
 * the window a call targets.
 */
#include "shell/command_args.h"

namespace velko::shell {

// Example: ("close", "label", "expected a string") gives "invalid args `label` for command
// `close`: expected a string".
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
           std::string(reason);
}

CommandAnswer json_result(nlohmann::ordered_json value) {
    // A default CommandAnswer is ok, and its variant holds its first alternative, a null JSON
    // value, which std::get then replaces.
    CommandAnswer answer;
    std::get<nlohmann::ordered_json>(answer.value) = std::move(value);
    return answer;
}

std::string json_kind(const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::null: return "null";
        case nlohmann::ordered_json::value_t::boolean: return "a boolean";
        case nlohmann::ordered_json::value_t::number_integer:
        case nlohmann::ordered_json::value_t::number_unsigned:
        case nlohmann::ordered_json::value_t::number_float: return "a number";
        case nlohmann::ordered_json::value_t::string: return "a string";
        case nlohmann::ordered_json::value_t::array: return "an array";
        case nlohmann::ordered_json::value_t::object: return "an object";
        // Covers the JSON library's remaining kinds, its binary and discarded values.
        default: return "binary data";
    }
}

const nlohmann::ordered_json* find_argument(const CommandCall& call, std::string_view key) {
    const auto* args = std::get_if<nlohmann::ordered_json>(&call.args);
    // Raw-byte arguments, arguments that are not an object, a missing key and a null value all
    // give null.
    if (args == nullptr || !args->is_object()) return nullptr;
    auto it = args->find(key);
    if (it == args->end() || it->is_null()) return nullptr;
    return &*it;
}

Result<std::string> target_window_label(const CommandCall& call) {
    const nlohmann::ordered_json* label = find_argument(call, "label");
    // A missing or null label, and below an empty one, mean the calling window itself. A
    // non-string such as 3 gives "... expected a string or null, found a number".
    if (label == nullptr) return call.window_label;
    if (!label->is_string()) {
        return make_error(argument_error(call.command, "label",
                                         "expected a string or null, found " + json_kind(*label)));
    }
    const std::string& text = label->get_ref<const std::string&>();
    return text.empty() ? call.window_label : text;
}

}  // namespace velko::shell
