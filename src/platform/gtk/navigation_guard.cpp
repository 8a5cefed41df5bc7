#include "platform/gtk/navigation_guard.h"

#include <gio/gunixsocketaddress.h>
#include <sys/random.h>
#include <unistd.h>

#include <string>

#include "base/files.h"
#include "base/panic.h"
#include "platform/platform.h"

namespace velko::platform::gtk {
namespace {

constexpr const char* EXTENSION_FILE = "libvelko-web-extension.so";
// In the temporary folder: "velko-guard-<process id>-<random>".
constexpr const char* GUARD_FOLDER_PREFIX = "velko-guard-";

Result<std::string> random_token() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        return make_error("no random bytes for the navigation guard");
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token.push_back(digits[byte >> 4]);
        token.push_back(digits[byte & 15]);
    }
    return token;
}

// The folder of the guard's extension: the installed one, at the place the build put between the
// executable's folder and the extension's (from /usr/bin to /usr/lib/velko-email/web-extensions,
// say), when it holds the extension; otherwise the build tree's, where the tests and
// scripts/run.sh start the program.
std::string find_extension_folder() {
    const std::string& executable = executable_at_start();
    if (!executable.empty()) {
        GCharPtr executable_folder(g_path_get_dirname(executable.c_str()));
        GCharPtr installed(g_canonicalize_filename(VELKO_INSTALLED_WEB_EXTENSION_DIR, executable_folder.get()));
        GCharPtr file(g_build_filename(installed.get(), EXTENSION_FILE, nullptr));
        if (g_file_test(file.get(), G_FILE_TEST_IS_REGULAR)) return installed.get();
    }
    return VELKO_BUILD_WEB_EXTENSION_DIR;
}

// One web process's line of questions: its token first, then "<page> <address>" lines, each
// answered with "1" (load) or "0" (refuse), and "scripts <page>" lines, each answered with the
// count of the page's scripts and, for each, its length in bytes on a line and its text.
struct Peer {
    NavigationGuard* guard;
    GObjectPtr<GSocketConnection> connection;
    GObjectPtr<GDataInputStream> input;
    bool authorised = false;
};

void read_next(Peer* peer);

constexpr std::string_view SCRIPTS_QUESTION = "scripts ";

void answer_line(Peer* peer, const std::string& line) {
    GOutputStream* output = g_io_stream_get_output_stream(G_IO_STREAM(peer->connection.get()));
    if (line.starts_with(SCRIPTS_QUESTION)) {
        guint64 page_id = g_ascii_strtoull(line.c_str() + SCRIPTS_QUESTION.size(), nullptr, 10);
        const std::vector<std::string>& scripts = peer->guard->scripts(page_id);
        std::string answer = std::to_string(scripts.size()) + "\n";
        for (const std::string& script : scripts) answer += std::to_string(script.size()) + "\n" + script;
        g_output_stream_write_all(output, answer.data(), answer.size(), nullptr, nullptr, nullptr);
        return;
    }
    std::size_t blank = line.find(' ');
    if (blank == std::string::npos) return;
    guint64 page_id = g_ascii_strtoull(line.substr(0, blank).c_str(), nullptr, 10);
    bool allowed = peer->guard->answer(page_id, line.substr(blank + 1));
    g_output_stream_write_all(output, allowed ? "1\n" : "0\n", 2, nullptr, nullptr, nullptr);
}

void on_line(GObject* source, GAsyncResult* result, gpointer data) {
    auto* peer = static_cast<Peer*>(data);
    bool more = false;
    run_guarded([&] {
        gsize length = 0;
        char* text = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result,
                                                          &length, nullptr);
        if (!text) return;  // the web process ended, or the line broke
        std::string line(text, length);
        g_free(text);
        if (!peer->authorised) {
            // A peer without the run's token gets no answer at all.
            peer->authorised = line == peer->guard->token();
            more = peer->authorised;
            return;
        }
        answer_line(peer, line);
        more = true;
    });
    if (more) {
        read_next(peer);
    } else {
        delete peer;
    }
}

void read_next(Peer* peer) {
    g_data_input_stream_read_line_async(peer->input.get(), G_PRIORITY_DEFAULT, nullptr, on_line, peer);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    run_guarded([&] {
        auto* guard = static_cast<NavigationGuard*>(data);
        if (!guard->is_authorised_peer(connection)) return;
        GInputStream* input = g_io_stream_get_input_stream(G_IO_STREAM(connection));
        auto* peer = new Peer{guard, GObjectPtr<GSocketConnection>::retain(connection),
                              GObjectPtr<GDataInputStream>::adopt(g_data_input_stream_new(input))};
        read_next(peer);
    });
    return TRUE;
}

void on_initialize_extensions(WebKitWebContext* context, gpointer data) {
    run_guarded([&] {
        auto* guard = static_cast<NavigationGuard*>(data);
        webkit_web_context_set_web_extensions_directory(context, guard->extension_folder().c_str());
        webkit_web_context_set_web_extensions_initialization_user_data(
            context, g_variant_new("(ss)", guard->socket_path().c_str(), guard->token().c_str()));
    });
}

}  // namespace

Result<NavigationGuard*> NavigationGuard::instance() {
    // Kept for the process's life: web processes may ask until the very end.
    static NavigationGuard* guard = nullptr;
    static std::string failure;
    if (!guard && failure.empty()) {
        auto* made = new NavigationGuard();
        if (Status started = made->start(); !started) {
            failure = started.error().message;
            delete made;
        } else {
            guard = made;
        }
    }
    if (!guard) return make_error(failure);
    return guard;
}

Status NavigationGuard::start() {
    m_extension_folder = find_extension_folder();
    GCharPtr extension(g_build_filename(m_extension_folder.c_str(), EXTENSION_FILE, nullptr));
    if (!g_file_test(extension.get(), G_FILE_TEST_IS_REGULAR)) {
        return make_error(std::string("the navigation guard's extension is missing: ") + extension.get());
    }
    Result<std::string> token = random_token();
    if (!token) return token.error();
    m_token = *token;
    // The folder's name carries this process's id, so that a later start can tell the folder of
    // a process that was killed (and so could not remove it) from one still in use.
    remove_process_folder_leftovers(g_get_tmp_dir(), GUARD_FOLDER_PREFIX);
    GErrorPtr error;
    const std::string name_template = std::string(GUARD_FOLDER_PREFIX) + std::to_string(getpid()) + "-XXXXXX";
    GCharPtr folder(g_dir_make_tmp(name_template.c_str(), error.out()));
    if (!folder.get()) return make_error(std::string("cannot make the navigation guard's folder: ") + error.message());
    m_folder = folder.get();
    GCharPtr socket_path(g_build_filename(m_folder.c_str(), "socket", nullptr));
    m_socket_path = socket_path.get();
    // Both go with the process, the socket first.
    remove_at_process_end(m_folder);
    remove_at_process_end(m_socket_path);
    m_service = GObjectPtr<GSocketService>::adopt(g_socket_service_new());
    auto address = GObjectPtr<GSocketAddress>::adopt(g_unix_socket_address_new(m_socket_path.c_str()));
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(m_service.get()), address.get(),
                                       G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr,
                                       nullptr, error.out())) {
        return make_error(std::string("cannot listen for the navigation guard: ") + error.message());
    }
    g_signal_connect(m_service.get(), "incoming", G_CALLBACK(on_incoming), this);
    g_socket_service_start(m_service.get());
    return Ok{};
}

void NavigationGuard::guard_context(WebKitWebContext* context) {
    g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(on_initialize_extensions), this);
}

void NavigationGuard::add_page(guint64 page_id, Question question, std::vector<std::string> scripts) {
    m_pages[page_id] = Page{std::move(question), std::move(scripts)};
}

void NavigationGuard::remove_page(guint64 page_id) { m_pages.erase(page_id); }

bool NavigationGuard::answer(guint64 page_id, const std::string& url) {
    auto found = m_pages.find(page_id);
    if (found == m_pages.end()) return true;
    // A copy: the question may close the window and withdraw itself.
    Question question = found->second.question;
    return question(url);
}

const std::vector<std::string>& NavigationGuard::scripts(guint64 page_id) const {
    static const std::vector<std::string> none;
    auto found = m_pages.find(page_id);
    return found == m_pages.end() ? none : found->second.scripts;
}

bool NavigationGuard::is_authorised_peer(GSocketConnection* connection) const {
    GErrorPtr error;
    GCredentials* credentials = g_socket_get_credentials(g_socket_connection_get_socket(connection), error.out());
    if (!credentials) return false;
    uid_t peer = g_credentials_get_unix_user(credentials, nullptr);
    g_object_unref(credentials);
    return peer == getuid();
}

}  // namespace velko::platform::gtk
