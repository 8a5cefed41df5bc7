#include "platform/gtk/downloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/files.h"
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

// The copies of one name a download tries before it gives up.
constexpr unsigned NAME_TRIES = 10000;

// Makes the destination's folder when it is missing and creates, empty and exclusively, the first
// free name beside whatever the folder already holds ("report.pdf", "report (1).pdf", ...); the
// path of the file created. The file is the download's own from then on: the engine writes over
// it, and removes it should the download fail, so that a download never replaces or removes a
// file it did not make.
Result<std::string> reserve_destination(const std::string& destination) {
    GCharPtr folder(g_path_get_dirname(destination.c_str()));
    GCharPtr name(g_path_get_basename(destination.c_str()));
    if (Status made = create_folder_tree(folder.get()); !made) return made.error();
    for (unsigned number = 0; number < NAME_TRIES; ++number) {
        std::string path = join_path(folder.get(), numbered_file_name(name.get(), number));
        int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file >= 0) {
            ::close(file);
            return path;
        }
        if (errno != EEXIST) return make_error("cannot create " + path + ": " + std::strerror(errno));
    }
    return make_error("no free name for " + destination);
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
            return;
        }
        // A folder that cannot be made or a name that cannot be had saves nothing, and changes
        // nothing on the disk either.
        Result<std::string> reserved = reserve_destination(destination);
        if (!reserved) {
            webkit_download_cancel(download);
            return;
        }
        // The file is the one just made for this download, so the engine may write over it.
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, reserved->c_str());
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
