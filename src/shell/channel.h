#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "shell/app.h"
#include "shell/command.h"

namespace velko::shell {

class ParkedData;

// How a page passes a channel to a command: this text followed by the callback id under which
// the page's handler for the channel's messages is registered.
inline constexpr std::string_view CHANNEL_ARGUMENT_PREFIX = "__CHANNEL__:";
// Messages below these sizes are written into the script that delivers them; larger ones are
// parked and fetched by the page through the request transport, which carries them faster.
inline constexpr size_t CHANNEL_INLINE_JSON_LIMIT = 8192;  // bytes of JSON text
inline constexpr size_t CHANNEL_INLINE_BYTES_LIMIT = 1024;  // raw bytes

// A channel from a command back to the page that called it. Each message reaches the page's
// handler as {message, index}, the index counting the channel's messages from 0, and the end as
// {end: true, index} with the next index; nothing is sent after the end. Copies share one
// channel; any thread may send, and the indexes follow the order of the calls.
class Channel {
public:
    // The channel that `argument` names ("__CHANNEL__:" and a 32-bit callback id in decimal),
    // speaking to the page through `evaluate`; nothing when the argument is no channel's text.
    // Without `parked` every message is written into its script.
    static std::optional<Channel> from_argument(const nlohmann::ordered_json& argument,
                                                platform::ScriptEvaluator evaluate, ParkedData* parked);

    uint32_t id() const { return m_id; }
    void send(CommandValue message) const;
    void end() const;

private:
    struct State {
        std::mutex mutex;
        uint32_t next_index = 0;
        bool ended = false;
    };

    Channel(uint32_t id, platform::ScriptEvaluator evaluate, ParkedData* parked);

    uint32_t m_id;
    platform::ScriptEvaluator m_evaluate;
    ParkedData* m_parked;
    std::shared_ptr<State> m_state;
};

// The channel that the argument `argument` of `call` names, speaking to the calling page; large
// messages are parked with the bridge's parked data while the page's request transport works.
std::optional<Channel> channel_argument(const ApplicationHandle& app, const CommandCall& call,
                                        const nlohmann::ordered_json& argument);

// The script that hands the channel `id` its message `index`, given as a script expression.
std::string channel_message_script(uint32_t id, uint32_t index, const std::string& message_expression);
// The script that fetches the message parked under `parked_id` and hands it to the channel.
std::string channel_parked_message_script(uint32_t id, uint32_t index, uint64_t parked_id);
// The channel's end.
std::string channel_end_script(uint32_t id, uint32_t index);

}  // namespace velko::shell
