// The floor of the start-up benchmark: a bare GTK window with one WebKit web view that loads the
// address given on the command line, and nothing else. It trusts an extra CA the way the program
// does (a TLS error is answered by checking the peer against that CA and allowing the
// certificate for the host), so both pay the same cost for the local test certificate.
//
// usage: velko-bare-engine [--ca CA.pem] URL
#include "base/panic.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using TlsCertificatePtr = std::unique_ptr<GTlsCertificate, GObjectUnref>;
using SocketConnectablePtr = std::unique_ptr<GSocketConnectable, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct Options {
    std::string ca_file;
    std::string url;
};

bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ca") == 0 && i + 1 < argc) {
            options.ca_file = argv[++i];
        } else if (options.url.empty() && argv[i][0] != '-') {
            options.url = argv[i];
        } else {
            return false;
        }
    }
    return !options.url.empty();
}

// The extra CA, loaded once; empty when none was given or it cannot be read.
TlsCertificatePtr& extra_ca() {
    static TlsCertificatePtr ca;
    return ca;
}

// Trust boundary: a certificate is let through only when it chains to the extra CA and names
// the host that was asked for; anything else keeps WebKit's error page.
bool trusted_by_extra_ca(GTlsCertificate* certificate, const char* host, guint16 port) {
    if (!extra_ca()) return false;
    SocketConnectablePtr identity(g_network_address_new(host, port));
    GTlsCertificateFlags flags =
        g_tls_certificate_verify(certificate, identity.get(), extra_ca().get());
    return flags == 0;
}

gboolean on_tls_errors(WebKitWebView* view, gchar* failing_uri, GTlsCertificate* certificate,
                       GTlsCertificateFlags, gpointer) {
    gboolean handled = FALSE;
    velko::run_guarded([&] {
        GUri* uri = g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr);
        if (uri == nullptr) return;
        const char* host = g_uri_get_host(uri);
        int port = g_uri_get_port(uri);
        if (host != nullptr && trusted_by_extra_ca(certificate, host, port > 0 ? port : 443)) {
            WebKitWebContext* context = webkit_web_view_get_context(view);
            webkit_web_context_allow_tls_certificate_for_host(context, certificate, host);
            webkit_web_view_load_uri(view, failing_uri);
            handled = TRUE;
        }
        g_uri_unref(uri);
    });
    return handled;
}

void on_destroy(GtkWidget*, gpointer) {
    velko::run_guarded([] { gtk_main_quit(); });
}

bool load_extra_ca(const std::string& path) {
    if (path.empty()) return true;
    GError* raw_error = nullptr;
    extra_ca().reset(g_tls_certificate_new_from_file(path.c_str(), &raw_error));
    ErrorPtr error(raw_error);
    if (error) {
        std::fprintf(stderr, "velko-bare-engine: cannot read %s: %s\n", path.c_str(),
                     error->message);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fprintf(stderr, "usage: velko-bare-engine [--ca CA.pem] URL\n");
        return 2;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "velko-bare-engine: no display\n");
        return 1;
    }
    if (!load_extra_ca(options.ca_file)) return 1;

    // The same inner size as window "main", so both lay out and paint the same area.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1372, 848);
    gtk_window_set_title(GTK_WINDOW(window), "bare engine");
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options.url.c_str());
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
