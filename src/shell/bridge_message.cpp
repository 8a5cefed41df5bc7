#include "shell/bridge_message.h"

#include "base/json.h"
#include "shell/bridge_request.h"

namespace velko::shell {
namespace {

using Json = nlohmann::ordered_json;

constexpr size_t LITERAL_LIMIT = 1073741822;

Result<uint32_t> callback_id(const Json& message, const char* field) {
    auto it = message.find(field);
    if (it == message.end()) return make_error(std::string("invalid call message: missing field `") + field + "`");
    if (!it->is_number_unsigned() || it->get<uint64_t>() > UINT32_MAX) {
        return make_error(std::string("invalid call message: `") + field + "` is not a callback id");
    }
    return static_cast<uint32_t>(it->get<uint64_t>());
}

Status read_options(const Json& message, PageCall& call) {
    auto it = message.find("options");
    if (it == message.end() || it->is_null()) return Ok{};
    if (!it->is_object()) return make_error("invalid call message: `options` is not an object");
    if (auto headers = it->find("headers"); headers != it->end() && !headers->is_null()) {
        if (!headers->is_object()) return make_error("invalid call message: `options.headers` is not an object");
        for (const auto& [name, value] : headers->items()) {
            if (!value.is_string()) {
                return make_error("invalid call message: the header " + json_text(name) + " is not a string");
            }
            // The first of a name counts, as for a request's headers.
            if (!call.headers.find(name)) call.headers.set(name, value.get<std::string>());
        }
    }
    if (auto blocked = it->find("customProtocolIpcBlocked"); blocked != it->end() && !blocked->is_null()) {
        if (!blocked->is_boolean()) {
            return make_error("invalid call message: `options.customProtocolIpcBlocked` is not a boolean");
        }
        call.request_transport_failed = blocked->get<bool>();
    }
    return Ok{};
}

}  // namespace

Result<PageCall> read_call_message(std::string_view message_text) {
    Result<Json> parsed = parse_json(message_text);
    if (!parsed) return make_error("invalid call message: " + parsed.error().message);
    const Json& message = *parsed;
    if (!message.is_object()) return make_error("invalid call message: not an object");

    PageCall call;
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) {
        return make_error("invalid call message: `cmd` is not a string");
    }
    call.command = cmd->get<std::string>();
    Result<uint32_t> callback = callback_id(message, "callback");
    if (!callback) return callback.error();
    call.callback = *callback;
    Result<uint32_t> error = callback_id(message, "error");
    if (!error) return error.error();
    call.error = *error;

    if (auto payload = message.find("payload"); payload != message.end()) {
        call.payload = *payload;
        // The page's own text, as the request transport passes it on: a service that reads the
        // text itself must see what the page sent (a key given twice, say), not a copy written
        // again from the parse, which keeps only one of them.
        std::optional<std::string_view> text = member_text(message_text, "payload");
        call.payload_json_text = text ? std::string(*text) : json_text(*payload);
    } else {
        call.payload_json_text = "{}";
    }
    if (Status options = read_options(message, call); !options) return options.error();
    if (auto document = message.find("__ORVAN_DOCUMENT_URL__"); document != message.end() && document->is_string()) {
        call.document_url = document->get<std::string>();
    }
    if (auto key = message.find("__ORVAN_INVOKE_KEY__"); key != message.end() && key->is_string()) {
        call.invoke_key = key->get<std::string>();
    }
    return call;
}

std::string answer_script(uint32_t id, const std::string& json) {
    std::string payload;
    if (json.size() > JSON_PARSE_THRESHOLD && (json.front() == '{' || json.front() == '[')) {
        std::string escaped;
        escaped.reserve(json.size() + json.size() / 8);
        for (char c : json) {
            if (c == '\\' || c == '\'') escaped += '\\';
            escaped += c;
        }
        if (escaped.size() < LITERAL_LIMIT) payload = "JSON.parse('" + escaped + "')";
    }
    if (payload.empty()) payload = json;
    return "window.__ORVAN_INTERNALS__.runCallback(" + std::to_string(id) + ", " + payload + ")";
}

std::string console_error_script(const std::string& text) {
    return "console.error(" + json_text(Json(text)) + ")";
}

std::string parked_fetch_script(uint64_t channel_id, uint32_t id, uint32_t error_id) {
    const std::string internals = "window.__ORVAN_INTERNALS__";
    return internals + ".invoke(" + json_text(Json(CHANNEL_FETCH_COMMAND)) + ", {}, {headers: {" +
           json_text(Json("Orvan-Channel-Id")) + ": " + json_text(Json(std::to_string(channel_id))) +
           "}}).then(function (r) { " + internals + ".runCallback(" + std::to_string(id) +
           ", r); }, function (e) { " + internals + ".runCallback(" + std::to_string(error_id) + ", e); })";
}

}  // namespace velko::shell
