#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velko {

// Reads a JSON text that comes from outside the program (a file, a page, a server). Beyond the
// JSON grammar it refuses a key repeated in one object, since readers disagree on which of the
// two wins and a second copy could hide a value from whoever checked the first. Also refused:
// invalid UTF-8, comments and anything after the value but white space. Objects keep the order
// of their members.
Result<nlohmann::ordered_json> parse_json_strict(std::string_view text);

// Reads a JSON text as the JSON grammar alone says: unlike parse_json_strict, a key repeated in
// one object is taken (the last copy wins), for callers that look for repeated keys in the text
// themselves. Invalid UTF-8 and trailing text are refused; the error is the reader's own text.
Result<nlohmann::ordered_json> parse_json(std::string_view text);

// The text of the member `key` of the JSON object `object_text`, exactly as written there (no
// white space around it), so that a reader can look at what the writer sent rather than at what
// a parse kept of it. A key repeated at the object's top level gives its last copy, the one
// parse_json keeps; keys are compared after their escapes are read. Nothing when the object
// has no such member. `object_text` must be a text that parse_json accepts; for anything else
// the answer is nothing or some part of the text.
std::optional<std::string_view> member_text(std::string_view object_text, std::string_view key);

// The value written with two-space indentation (the form of the program's JSON files). Text that
// is not valid UTF-8 is written with U+FFFD in its place rather than failing.
std::string write_json_indented(const nlohmann::ordered_json& value);

}  // namespace velko
