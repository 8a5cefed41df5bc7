#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/gtk/gobject_ptr.h"

namespace velko::platform::gtk {

// Certificates from one PEM file that the program's web views trust besides the system's. The
// engine checks every certificate as usual; only when a page fails on its certificate does this
// look again: a chain that verifies against one of these authorities, for the page's host, is
// then allowed for that host and the page loaded again. Anything else still fails, so no check
// is ever switched off.
class ExtraCaTrust {
public:
    // Null when `ca_file` is empty; an error when the file cannot be read as certificates.
    static Result<std::shared_ptr<ExtraCaTrust>> load(const std::string& ca_file);

    // Watches `view` for certificate failures for as long as the view lives.
    static void watch(const std::shared_ptr<ExtraCaTrust>& trust, WebKitWebView* view);

    // True when `certificate` verifies for `host` against one of the authorities.
    bool verifies(GTlsCertificate* certificate, const std::string& host, int port) const;

private:
    bool handle_failure(WebKitWebView* view, const char* failing_uri,
                        GTlsCertificate* certificate);

    std::vector<GObjectPtr<GTlsCertificate>> m_authorities;
    // Certificates already allowed, by host, with how often a load failed again after that.
    struct Allowed {
        std::string host;
        GObjectPtr<GTlsCertificate> certificate;
        int retries = 0;
    };
    std::vector<Allowed> m_allowed;

    friend gboolean on_tls_errors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags,
                                  gpointer);
};

}  // namespace velko::platform::gtk
