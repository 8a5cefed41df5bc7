#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/url.h"
#include "shell/command.h"

namespace velko::shell {

// The command name under which the bridge hands out data it parked for a page.
inline constexpr const char* CHANNEL_FETCH_COMMAND = "plugin:__ORVAN_CHANNEL__|fetch";
inline constexpr const char* CHANNEL_SERVICE_NAME = "__ORVAN_CHANNEL__";
inline constexpr const char* CHANNEL_ID_HEADER = "orvan-channel-id";

// A call a page made through the bridge, as read from either transport, before any check.
struct PageCall {
    std::string command;  // exactly as the page sent it
    uint32_t callback = 0;
    uint32_t error = 0;
    // The calling page's address; nothing when the web view's address does not parse.
    std::optional<Url> page_url;
    CommandValue payload = nlohmann::ordered_json::object();
    std::string payload_json_text;  // the arguments' JSON text; empty for raw bytes
    // Request headers (the request transport) or the options' headers (the message
    // transport).
    CallHeaders headers;
    std::string invoke_key;
    // Message transport: the page's request transport has failed, so answers must not be
    // fetched back through it.
    bool request_transport_failed = false;
    // Message transport: the address of the document that sent the call, as the bridge's
    // script read it from the page's location; nothing when the message carries none.
    std::optional<std::string> document_url;
};

// Which window and web view hold the calling page.
struct PageLabels {
    std::string window;
    std::string web_view;
};

}  // namespace velko::shell
