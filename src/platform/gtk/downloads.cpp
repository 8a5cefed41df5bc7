#include "platform/gtk/downloads.h"

#include "base/panic.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/view_handlers.h"

namespace velko::platform::gtk {
namespace {

constexpr const char* connected_key = "velko-downloads-connected";

std::string download_folder() {
    if (const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
    GCharPtr fallback(g_build_filename(g_get_home_dir(), "Downloads", nullptr));
    return fallback.get();
}

std::string download_url(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
    run_guarded([&] {
        std::string destination = proposed_download_path(suggested ? suggested : "");
        WebViewHandlers* handlers = view_handlers(webkit_download_get_web_view(download));
        DownloadVerdict verdict = DownloadVerdict::Allow;
        if (handlers && handlers->on_download) {
            verdict = handlers->on_download(download_url(download), destination);
        }
        if (verdict == DownloadVerdict::Deny) {
            webkit_download_cancel(download);
        } else {
            webkit_download_set_destination(download, destination.c_str());
        }
    });
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    run_guarded([&] {
        g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination),
                         nullptr);
    });
}

}  // namespace

std::string proposed_download_path(const std::string& suggested_filename) {
    // The server's name is reduced to its last component so that it cannot climb out of the
    // download folder.
    GCharPtr base(g_path_get_basename(suggested_filename.empty() ? "download"
                                                                  : suggested_filename.c_str()));
    std::string name = base.get();
    if (name == "." || name == ".." || name == G_DIR_SEPARATOR_S) name = "download";
    GCharPtr path(g_build_filename(download_folder().c_str(), name.c_str(), nullptr));
    return path.get();
}

void connect_downloads(WebKitWebContext* context) {
    if (g_object_get_data(G_OBJECT(context), connected_key)) return;
    g_object_set_data(G_OBJECT(context), connected_key, GINT_TO_POINTER(1));
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace velko::platform::gtk
