#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace velko::shell {

// A page command's arguments or result: a JSON value, or raw bytes (what the page sent or gets
// as application/octet-stream).
using CommandBytes = std::vector<uint8_t>;
using CommandValue = std::variant<nlohmann::ordered_json, CommandBytes>;

// A call's headers: the request's (request transport) or the options' (message transport), in
// the order given. Names compare in any case, and the first header of a name counts. Most
// commands read none, so they are kept as they came rather than indexed.
class CallHeaders {
public:
    using Entry = std::pair<std::string, std::string>;

    CallHeaders() = default;
    explicit CallHeaders(std::vector<Entry> entries) : m_entries(std::move(entries)) {}

    // The value of the first header named `name` in any case; null when there is none.
    const std::string* find(std::string_view name) const {
        for (const auto& [given, value] : m_entries) {
            if (equals_ignoring_ascii_case(given, name)) return &value;
        }
        return nullptr;
    }
    // Gives the header `name` the value `value`: the first of its name, or a new one at the end.
    void set(std::string name, std::string value) {
        for (auto& [given, old] : m_entries) {
            if (equals_ignoring_ascii_case(given, name)) {
                old = std::move(value);
                return;
            }
        }
        m_entries.emplace_back(std::move(name), std::move(value));
    }
    const std::vector<Entry>& entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

// A page command on its way to the service that carries it out, after the bridge has read it
// and the grant has admitted it.
struct CommandCall {
    std::string command;       // the part after "plugin:<service>|"
    std::string window_label;  // the window whose page called
    CommandValue args;         // an empty JSON object when the page gave no arguments
    // The arguments' JSON text as the page sent it (empty for raw bytes), for readers that must
    // refuse a key given twice, which the parsed value no longer shows.
    std::string args_json_text;
    // The call's request headers; most commands read none.
    CallHeaders headers;
    // Evaluates a script in the calling page, for the channels the page passed; any thread.
    // Empty when the transport gives none.
    std::function<void(std::string script)> evaluate_in_page;
    // The page's request transport has failed, so nothing can be fetched back through it.
    bool request_transport_failed = false;
};

// How a command ends: with a result, or with an error value (the shell's own errors are JSON
// strings). The page's promise resolves with the one and rejects with the other.
struct CommandAnswer {
    bool ok = true;
    CommandValue value;

    static CommandAnswer result(CommandValue value) { return {true, std::move(value)}; }
    static CommandAnswer error(std::string text) { return {false, nlohmann::ordered_json(std::move(text))}; }
};

// Delivers a command's answer to the page exactly once. Copies share one state; any thread may
// call respond, and every call after the first is ignored.
class Responder {
public:
    explicit Responder(std::function<void(CommandAnswer)> deliver)
        : m_state(std::make_shared<State>(std::move(deliver))) {}

    void respond(CommandAnswer answer) const {
        std::function<void(CommandAnswer)> deliver;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            deliver = std::move(m_state->deliver);
            m_state->deliver = nullptr;
        }
        if (deliver) deliver(std::move(answer));
    }

private:
    struct State {
        explicit State(std::function<void(CommandAnswer)> deliver_) : deliver(std::move(deliver_)) {}
        std::mutex mutex;
        std::function<void(CommandAnswer)> deliver;
    };
    std::shared_ptr<State> m_state;
};

}  // namespace velko::shell
