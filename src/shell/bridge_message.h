#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/command.h"
#include "shell/page_call.h"

namespace velko::shell {

// Reads a call message that a page posted to the web view's message channel. The page address
// is not part of it; the caller sets it. A message without a key string reads with an empty
// key, which no run key matches. Reads nothing but its argument.
Result<PageCall> read_call_message(std::string_view text);

// JSON texts longer than this that begin with "{" or "[" reach the page through JSON.parse,
// which reads them faster than the script parser reads a literal.
inline constexpr size_t JSON_PARSE_THRESHOLD = 10240;

// "window.__ORVAN_INTERNALS__.runCallback(<id>, <payload>)", the payload being `json` itself or,
// above the threshold, JSON.parse of it as a single-quoted literal.
std::string answer_script(uint32_t id, const std::string& json);

// The script that shows a message-reading failure in the page's console.
std::string console_error_script(const std::string& text);

// The script that fetches data parked under `channel_id` through the request transport and
// hands it to the callback `id` (or, should the fetch fail, its failure to `error_id`).
std::string parked_fetch_script(uint64_t channel_id, uint32_t id, uint32_t error_id);

}  // namespace velko::shell
