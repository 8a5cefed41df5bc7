/*
 * Sends a command's messages back to the page by evaluating scripts that call the page's
 * runCallback. Small messages are written into the script. Larger ones are parked in ParkedData,
 * and their script first fetches them through the channel service's fetch command. Copies of a
 * Channel share one mutex-guarded State, which hands out increasing indexes and lets the end
 * happen once.
 */
#include "shell/channel.h"

#include <charconv>

#include "shell/bridge_request.h"
#include "shell/channel_service.h"
#include "shell/page_call.h"

namespace velko::shell {
namespace {

using Json = nlohmann::ordered_json;

const std::string INTERNALS = "window.__ORVAN_INTERNALS__";

// Example: "__CHANNEL__:17" gives 17. "__CHANNEL__:" with no digits, "__CHANNEL__:-1" and
// "__CHANNEL__:4294967296" all give nothing.
std::optional<uint32_t> channel_id(const Json& argument) {
    if (!argument.is_string()) return std::nullopt;
    std::string_view text = argument.get_ref<const std::string&>();
    if (!text.starts_with(CHANNEL_ARGUMENT_PREFIX)) return std::nullopt;
    std::string_view digits = text.substr(CHANNEL_ARGUMENT_PREFIX.size());
    uint32_t id = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return id;
}

// Example: the bytes {1, 2, 255} give "new Uint8Array([1,2,255]).buffer", so the page receives an
// ArrayBuffer.
std::string byte_array_expression(const CommandBytes& bytes) {
    std::string numbers;
    for (uint8_t byte : bytes) {
        if (!numbers.empty()) numbers += ',';
        numbers += std::to_string(byte);
    }
    return "new Uint8Array([" + numbers + "]).buffer";
}

}  // namespace

// Example: id 5, index 0 and expression "m" give "window.__ORVAN_INTERNALS__.runCallback(5,
// {message: m, index: 0})".
std::string channel_message_script(uint32_t id, uint32_t index, const std::string& message_expression) {
    return INTERNALS + ".runCallback(" + std::to_string(id) + ", {message: " + message_expression +
           ", index: " + std::to_string(index) + "})";
}

std::string channel_parked_message_script(uint32_t id, uint32_t index, uint64_t parked_id) {
    // The names and the parked id go through json_text, so they appear as quoted script strings.
    // The message is fetched first and then handed on with the index reserved at send time.
    return INTERNALS + ".invoke(" + json_text(Json(CHANNEL_FETCH_COMMAND)) + ", {}, {headers: {" +
           json_text(Json("Orvan-Channel-Id")) + ": " + json_text(Json(std::to_string(parked_id))) +
           "}}).then(function (m) { " + channel_message_script(id, index, "m") + "; })";
}

std::string channel_end_script(uint32_t id, uint32_t index) {
    return INTERNALS + ".runCallback(" + std::to_string(id) + ", {end: true, index: " + std::to_string(index) + "})";
}

std::optional<Channel> Channel::from_argument(const Json& argument, platform::ScriptEvaluator evaluate,
                                              ParkedData* parked) {
    std::optional<uint32_t> id = channel_id(argument);
    // Without an evaluator no message could reach the page, so no channel is made.
    if (!id || !evaluate) return std::nullopt;
    return Channel(*id, std::move(evaluate), parked);
}

std::optional<Channel> channel_argument(const ApplicationHandle& app, const CommandCall& call, const Json& argument) {
    // A page that cannot reach the bridge's scheme would fetch parked messages over the message
    // transport, which writes bytes as numbers: its messages all go into their scripts.
    ParkedData* parked = call.request_transport_failed ? nullptr : app.core().states.try_get_state<ParkedData>();
    return Channel::from_argument(argument, call.evaluate_in_page, parked);
}

Channel::Channel(uint32_t id, platform::ScriptEvaluator evaluate, ParkedData* parked)
    : m_id(id), m_evaluate(std::move(evaluate)), m_parked(parked), m_state(std::make_shared<State>()) {}

void Channel::send(CommandValue message) const {
    // The index is taken and the script handed over under one lock, so that the page receives
    // the scripts in the order of their indexes.
    std::lock_guard order(m_state->mutex);
    // After the end, a send neither delivers a message nor uses up an index.
    if (m_state->ended) return;
    const uint32_t index = m_state->next_index++;
    if (const auto* bytes = std::get_if<CommandBytes>(&message)) {
        // The limit is strict: 1023 bytes go inline and 1024 are parked. Without ParkedData every
        // message goes inline, however large.
        if (bytes->size() < CHANNEL_INLINE_BYTES_LIMIT || !m_parked) {
            m_evaluate(channel_message_script(m_id, index, byte_array_expression(*bytes)));
            return;
        }
    } else {
        // JSON is measured by its compact text, so a value whose text is 8192 characters long is
        // parked.
        std::string text = json_text(std::get<Json>(message));
        if (text.size() < CHANNEL_INLINE_JSON_LIMIT || !m_parked) {
            m_evaluate(channel_message_script(m_id, index, text));
            return;
        }
    }
    // The message itself is parked, not its text, and the fetch returns it as a CommandValue.
    m_evaluate(channel_parked_message_script(m_id, index, m_parked->park(std::move(message))));
}

void Channel::end() const {
    std::lock_guard order(m_state->mutex);
    if (m_state->ended) return;
    m_state->ended = true;
    // The end takes the next index: after messages 0, 1 and 2 it carries index 3.
    m_evaluate(channel_end_script(m_id, m_state->next_index++));
}

}  // namespace velko::shell
