#include "platform/gtk/bridge_scheme.h"

#include <atomic>
#include <memory>

#include "base/panic.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/view_handlers.h"

namespace velko::platform::gtk {
namespace {

constexpr const char* registered_key = "velko-bridge-scheme-registered";

std::vector<uint8_t> read_body(WebKitURISchemeRequest* request) {
    std::vector<uint8_t> body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    uint8_t chunk[16384];
    for (;;) {
        gssize got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
        if (got <= 0) break;
        body.insert(body.end(), chunk, chunk + got);
    }
    g_object_unref(stream);
    return body;
}

SchemeRequest read_request(WebKitURISchemeRequest* request) {
    SchemeRequest read;
    const gchar* method = webkit_uri_scheme_request_get_http_method(request);
    read.method = method ? method : "GET";
    const gchar* uri = webkit_uri_scheme_request_get_uri(request);
    read.uri = uri ? uri : "";
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer data) {
                static_cast<SchemeRequest*>(data)->headers.emplace_back(name, value);
            },
            &read);
    }
    read.body = read_body(request);
    return read;
}

void finish(WebKitURISchemeRequest* request, const SchemeResponse& answer) {
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The header set replaces whatever the response held, so the content type goes into it too.
    if (!answer.content_type.empty()) soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    if (!answer.content_type.empty()) {
        webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Finishes the request once, on the main thread, whichever thread answers.
SchemeResponder responder_for(WebKitURISchemeRequest* request) {
    struct Pending {
        GObjectPtr<WebKitURISchemeRequest> request;
        std::atomic<bool> answered{false};
    };
    auto pending = std::make_shared<Pending>();
    pending->request = GObjectPtr<WebKitURISchemeRequest>::retain(request);
    return [pending](SchemeResponse answer) {
        if (pending->answered.exchange(true)) return;
        run_on_main_thread([pending, answer = std::move(answer)] { finish(pending->request.get(), answer); });
    };
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    run_guarded([&] {
        const auto* unclaimed = static_cast<const UnclaimedSchemeHandler*>(data);
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        WebViewHandlers* handlers = view_handlers(view);
        if (handlers && handlers->bridge.on_scheme_request) {
            handlers->bridge.on_scheme_request(read_request(request), responder_for(request),
                                               script_evaluator_for(view));
        } else if (unclaimed && *unclaimed) {
            (*unclaimed)(read_request(request), responder_for(request));
        }
    });
}

}  // namespace

void register_bridge_scheme(WebKitWebContext* context, const UnclaimedSchemeHandler* unclaimed) {
    if (g_object_get_data(G_OBJECT(context), registered_key)) return;
    g_object_set_data(G_OBJECT(context), registered_key, GINT_TO_POINTER(1));
    webkit_web_context_register_uri_scheme(context, BRIDGE_SCHEME, on_request,
                                           const_cast<UnclaimedSchemeHandler*>(unclaimed), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, BRIDGE_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, BRIDGE_SCHEME);
}

}  // namespace velko::platform::gtk
