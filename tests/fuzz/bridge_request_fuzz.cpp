// Feeds arbitrary requests through the bridge scheme's reader and the answers built from what
// it reads. The input is cut into a request: the first line is the address, then header lines
// "name: value" up to an empty line, then the body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/bridge_message.h"
#include "shell/bridge_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    velko::platform::SchemeRequest request{.method = "POST"};
    size_t line_end = input.find('\n');
    request.uri = std::string(input.substr(0, line_end));
    input = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
    while (!input.empty()) {
        line_end = input.find('\n');
        std::string_view line = input.substr(0, line_end);
        input = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
        if (line.empty()) break;
        size_t colon = line.find(':');
        std::string_view name = line.substr(0, colon);
        std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        request.headers.emplace_back(std::string(name), std::string(value));
    }
    request.body.assign(input.begin(), input.end());

    velko::Result<velko::shell::PageCall> call = velko::shell::read_scheme_request(request);
    if (!call) {
        (void)velko::shell::failure_answer(call.error().message);
        return 0;
    }
    const auto* json = std::get_if<nlohmann::ordered_json>(&call->payload);
    velko::shell::CommandAnswer answer = velko::shell::CommandAnswer::result(call->payload);
    (void)velko::shell::command_answer(answer);
    (void)velko::shell::command_answer(velko::shell::CommandAnswer::error("Command " + call->command + " not found"));
    if (json) (void)velko::shell::answer_script(call->callback, velko::shell::json_text(*json));
    return 0;
}
