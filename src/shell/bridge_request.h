#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "platform/platform.h"
#include "shell/command.h"
#include "shell/page_call.h"

namespace velko::shell {

// Reads a POST to the bridge scheme into a call, step by step; the first step that fails gives
// the text the page receives with a 500 answer. Reads nothing but its argument, so that it can
// be fed any request.
Result<PageCall> read_scheme_request(const platform::SchemeRequest& request);

// read_scheme_request for the requests of one web view, which keeps the page address it read
// last: a page sends the same "Origin" with every call, so it is parsed once rather than on
// every call. Not for use from two threads at once.
class SchemeRequestReader {
public:
    Result<PageCall> read(const platform::SchemeRequest& request);

private:
    std::string m_origin_text;
    std::optional<Url> m_origin;
};

// The answers of the bridge scheme. Every one carries the CORS headers that let a page of any
// origin read it, and "Orvan-Response" among the headers it may read.
platform::SchemeResponse preflight_answer();           // OPTIONS
platform::SchemeResponse method_not_allowed_answer();  // neither POST nor OPTIONS
platform::SchemeResponse failure_answer(const std::string& text);  // 500, text/plain
platform::SchemeResponse command_answer(const CommandAnswer& answer);

// The answer to a request that no web view of the program claims.
platform::SchemeResponse unclaimed_request_answer(const std::string& method);

// A JSON value written as compact text; invalid UTF-8 in its strings becomes U+FFFD.
std::string json_text(const nlohmann::ordered_json& value);

}  // namespace velko::shell
