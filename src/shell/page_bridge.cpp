#include "shell/page_bridge.h"

#include "base/text.h"
#include "embedded/shell_scripts.h"
#include "shell/bridge_message.h"
#include "shell/bridge_request.h"
#include "shell/channel_service.h"
#include "shell/grant.h"

namespace velko::shell {
namespace {

constexpr std::string_view PLUGIN_PREFIX = "plugin:";

bool admitted_by_grant(const ApplicationHandle& app, const PageCall& call, const PageLabels& labels) {
    if (call.command == CHANNEL_FETCH_COMMAND) return true;
    PageOrigin origin = call.page_url ? classify_page_origin(app.context().config, *call.page_url)
                                      : PageOrigin{OriginKind::Remote, std::nullopt};
    auto grant = app.core().permissions.lock();
    // Names without the prefix would be the program's own commands: checked from pages
    // elsewhere always, from the program's own pages only when the grant asks for it.
    const bool checked = call.command.starts_with(PLUGIN_PREFIX) || origin.kind == OriginKind::Remote ||
                         (*grant)->own_commands_checked_for_local;
    if (!checked) return true;
    return page_command_admitted(**grant, call.command, labels.window, labels.web_view, origin);
}

// The message transport's answers: scripts evaluated in the page. Unless the page's request
// transport has failed, large results are parked and fetched back through it, which carries
// bytes and long texts faster than a script does.
Responder message_responder(const ApplicationHandle& app, const PageCall& call, platform::ScriptEvaluator evaluate) {
    const bool may_park = !call.request_transport_failed && call.command != CHANNEL_FETCH_COMMAND;
    ParkedData* parked = may_park ? app.core().states.try_get_state<ParkedData>() : nullptr;
    return Responder([parked, callback = call.callback, error = call.error,
                      evaluate = std::move(evaluate)](CommandAnswer answer) {
        if (!answer.ok) {
            const auto* json = std::get_if<nlohmann::ordered_json>(&answer.value);
            std::string text = json ? json_text(*json) : json_text(nlohmann::ordered_json(std::get<CommandBytes>(answer.value)));
            evaluate(answer_script(error, text));
            return;
        }
        if (const auto* bytes = std::get_if<CommandBytes>(&answer.value)) {
            if (parked) {
                evaluate(parked_fetch_script(parked->park(std::move(answer.value)), callback, error));
            } else {
                evaluate(answer_script(callback, json_text(nlohmann::ordered_json(*bytes))));
            }
            return;
        }
        const auto& json = std::get<nlohmann::ordered_json>(answer.value);
        if (parked && (json.is_object() || json.is_array())) {
            evaluate(parked_fetch_script(parked->park(std::move(answer.value)), callback, error));
            return;
        }
        evaluate(answer_script(callback, json_text(json)));
    });
}

void on_scheme_request(const ApplicationHandle& app, const PageLabels& labels, SchemeRequestReader& reader,
                       const platform::SchemeRequest& request, platform::SchemeResponder respond,
                       const platform::ScriptEvaluator& evaluate) {
    if (request.method != "POST") {
        respond(unclaimed_request_answer(request.method));
        return;
    }
    Result<PageCall> call = reader.read(request);
    if (!call) {
        respond(failure_answer(call.error().message));
        return;
    }
    Responder responder([respond = std::move(respond)](CommandAnswer answer) { respond(command_answer(answer)); });
    handle_page_message(app, std::move(call).value(), labels, responder, evaluate);
}

std::string_view without_fragment(const Url& url) {
    std::string_view href = url.href();
    return href.substr(0, href.find('#'));
}

// Whether a message came from the document that the web view shows. The engine gives a pop-up
// opened by the view's page the view's scripts and message handler, so the handler also hears
// the pop-up's pages, whose calls must not pass for calls of window "main". Same-document
// navigations change the address but never the origin; an opaque origin matches only the
// same address.
bool sent_by_shown_document(const PageCall& call, const std::optional<Url>& shown) {
    // With no address for the view, the grant refuses the call anyway.
    if (!shown) return true;
    if (!call.document_url) return false;
    Result<Url> sender = parse_url(*call.document_url);
    if (!sender) return false;
    const std::string origin = sender->origin();
    if (origin != "null") return origin == shown->origin();
    return without_fragment(*sender) == without_fragment(*shown);
}

void on_script_message(const ApplicationHandle& app, const PageLabels& labels, const std::string& message,
                       const std::string& page_url, const platform::ScriptEvaluator& evaluate) {
    Result<PageCall> call = read_call_message(message);
    if (!call) {
        evaluate(console_error_script(call.error().message));
        return;
    }
    if (Result<Url> url = parse_url(page_url)) call->page_url = std::move(url).value();
    // A call of another document is dropped like one without the key: it gets no answer, which
    // would go to the view's page and not to the sender anyway.
    if (!sent_by_shown_document(*call, call->page_url)) return;
    Responder responder = message_responder(app, *call, evaluate);
    handle_page_message(app, std::move(call).value(), labels, responder, evaluate);
}

}  // namespace

void handle_page_message(const ApplicationHandle& app, PageCall call, const PageLabels& labels,
                         const Responder& responder, const platform::ScriptEvaluator& evaluate) {
    if (!invoke_key_matches(app.core().invoke_key, call.invoke_key)) return;
    if (!admitted_by_grant(app, call, labels)) {
        responder.respond(CommandAnswer::error("Command " + call.command + " not allowed by ACL"));
        return;
    }
    if (!call.command.starts_with(PLUGIN_PREFIX)) {
        // The program registers no command of its own.
        responder.respond(CommandAnswer::error("Command " + call.command + " not found"));
        return;
    }
    std::string_view rest = std::string_view(call.command).substr(PLUGIN_PREFIX.size());
    const size_t bar = rest.find('|');
    if (bar == std::string_view::npos) {
        responder.respond(CommandAnswer::error("Command " + call.command + " not found"));
        return;
    }
    std::string_view service_name = rest.substr(0, bar);
    CommandCall command{.command = std::string(rest.substr(bar + 1)),
                        .window_label = labels.window,
                        .args = std::move(call.payload),
                        .args_json_text = std::move(call.payload_json_text),
                        .headers = std::move(call.headers),
                        .evaluate_in_page = evaluate,
                        .request_transport_failed = call.request_transport_failed};
    for (const auto& service : app.core().services) {
        if (service->name() == service_name && service->handle_command(app, command, responder)) return;
    }
    responder.respond(CommandAnswer::error("Command " + command.command + " not found"));
}

platform::BridgeHandlers bridge_handlers(const ApplicationHandle& app, const std::string& label) {
    PageLabels labels{label, label};
    platform::BridgeHandlers handlers;
    // The handlers run on the main thread only, so the reader needs no lock.
    auto reader = std::make_shared<SchemeRequestReader>();
    handlers.on_scheme_request = [program = AppRef(app), labels, reader](platform::SchemeRequest request,
                                                                         platform::SchemeResponder respond,
                                                                         platform::ScriptEvaluator evaluate) {
        std::optional<ApplicationHandle> lent = program.lend();
        if (!lent) return respond(failure_answer("the program is ending"));
        on_scheme_request(*lent, labels, *reader, request, std::move(respond), evaluate);
    };
    handlers.on_script_message = [program = AppRef(app), labels](std::string message, std::string page_url,
                                                                 platform::ScriptEvaluator evaluate) {
        if (std::optional<ApplicationHandle> lent = program.lend()) {
            on_script_message(*lent, labels, message, page_url, evaluate);
        }
    };
    return handlers;
}

std::string bridge_page_script(const std::string& invoke_key, const PageLabels& labels) {
    return std::string(shell_scripts::BRIDGE_JS) + "(" + quote_text(invoke_key) + ", " + quote_text(labels.window) +
           ", " + quote_text(labels.web_view) + ", " + quote_text(platform::BRIDGE_SCHEME) + ", " +
           quote_text(platform::BRIDGE_MESSAGE_HANDLER) + ");\n";
}

}  // namespace velko::shell
