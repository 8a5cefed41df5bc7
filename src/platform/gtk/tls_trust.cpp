#include "platform/gtk/tls_trust.h"

#include <gio/gio.h>

#include "base/panic.h"

namespace velko::platform::gtk {

namespace {
constexpr int MAX_RETRIES_AFTER_ALLOWING = 3;
}

gboolean on_tls_errors(WebKitWebView* view, gchar* failing_uri, GTlsCertificate* certificate,
                       GTlsCertificateFlags, gpointer data) {
    gboolean handled = FALSE;
    run_guarded([&] {
        auto* trust = static_cast<std::shared_ptr<ExtraCaTrust>*>(data);
        handled = (*trust)->handle_failure(view, failing_uri, certificate) ? TRUE : FALSE;
    });
    return handled;
}

namespace {

void drop_trust(gpointer data, GClosure*) {
    delete static_cast<std::shared_ptr<ExtraCaTrust>*>(data);
}

}  // namespace

Result<std::shared_ptr<ExtraCaTrust>> ExtraCaTrust::load(const std::string& ca_file) {
    if (ca_file.empty()) return std::shared_ptr<ExtraCaTrust>();
    GErrorPtr error;
    GList* list = g_tls_certificate_list_new_from_file(ca_file.c_str(), error.out());
    if (error) {
        return make_error("cannot read the trusted certificate file " + ca_file + ": " +
                          error.message());
    }
    auto trust = std::make_shared<ExtraCaTrust>();
    for (GList* item = list; item; item = item->next) {
        trust->m_authorities.push_back(
            GObjectPtr<GTlsCertificate>::adopt(G_TLS_CERTIFICATE(item->data)));
    }
    g_list_free(list);
    if (trust->m_authorities.empty()) {
        return make_error("the trusted certificate file " + ca_file + " holds no certificate");
    }
    return trust;
}

void ExtraCaTrust::watch(const std::shared_ptr<ExtraCaTrust>& trust, WebKitWebView* view) {
    if (!trust) return;
    g_signal_connect_data(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors),
                          new std::shared_ptr<ExtraCaTrust>(trust), drop_trust, GConnectFlags{});
}

bool ExtraCaTrust::verifies(GTlsCertificate* certificate, const std::string& host,
                            int port) const {
    auto identity = GObjectPtr<GSocketConnectable>::adopt(
        g_network_address_new(host.c_str(), static_cast<guint16>(port > 0 ? port : 443)));
    for (const auto& authority : m_authorities) {
        if (g_tls_certificate_verify(certificate, identity.get(), authority.get()) == 0) {
            return true;
        }
    }
    return false;
}

bool ExtraCaTrust::handle_failure(WebKitWebView* view, const char* failing_uri,
                                  GTlsCertificate* certificate) {
    if (failing_uri == nullptr || certificate == nullptr) return false;
    GUri* uri = g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return false;
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    int port = g_uri_get_port(uri);
    g_uri_unref(uri);
    if (host.empty()) return false;
    for (Allowed& allowed : m_allowed) {
        if (allowed.host != host || !g_tls_certificate_is_same(allowed.certificate.get(), certificate)) {
            continue;
        }
        // The allowance travels to the network process apart from the page's reload, so a
        // reload can overtake it and fail once more; a few more tries cover that, and a
        // certificate that keeps failing after them is not retried for ever.
        if (++allowed.retries > MAX_RETRIES_AFTER_ALLOWING) return false;
        webkit_web_view_load_uri(view, failing_uri);
        return true;
    }
    if (!verifies(certificate, host, port)) return false;
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view),
                                                      certificate, host.c_str());
    m_allowed.push_back({host, GObjectPtr<GTlsCertificate>::retain(certificate), 0});
    webkit_web_view_load_uri(view, failing_uri);
    return true;
}

}  // namespace velko::platform::gtk
