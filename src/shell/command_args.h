#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/command.h"

namespace velko::shell {

// The error a command answers when one of its arguments does not read: it names the argument,
// the command and the reason, e.g.
// "invalid args `options` for command `notify`: the key `id` must be a 32-bit signed integer".
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

// A result holding `value`. The JSON is filled in place: GCC's sanitizer build takes a move of
// the answer's variant for a read of uninitialised memory and fails the build.
CommandAnswer json_result(nlohmann::ordered_json value);

// How a JSON value reads in an error: "null", "a boolean", "a number", "a string", "an array"
// or "an object".
std::string json_kind(const nlohmann::ordered_json& value);

// The argument `key` of the call, or null when the arguments are not a JSON object or lack it
// (a missing key counts as null).
const nlohmann::ordered_json* find_argument(const CommandCall& call, std::string_view key);

// The label of the window a window command is for: the `label` argument when it is a non-empty
// string, else the window whose page called. An argument of another type is the argument error.
Result<std::string> target_window_label(const CommandCall& call);

}  // namespace velko::shell
