// Feeds arbitrary texts through the reader of the bridge's call messages and the answer scripts
// written for what it reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/bridge_message.h"
#include "shell/bridge_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    velko::Result<velko::shell::PageCall> call = velko::shell::read_call_message(text);
    if (!call) {
        (void)velko::shell::console_error_script(call.error().message);
        return 0;
    }
    if (const auto* json = std::get_if<nlohmann::ordered_json>(&call->payload)) {
        (void)velko::shell::answer_script(call->callback, velko::shell::json_text(*json));
    }
    (void)velko::shell::answer_script(call->error, velko::shell::json_text(nlohmann::ordered_json(call->command)));
    return 0;
}
