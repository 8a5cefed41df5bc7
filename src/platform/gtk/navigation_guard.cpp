#include "platform/gtk/navigation_guard.h"

#include <gio/gunixsocketaddress.h>
#include <sys/random.h>
#include <unistd.h>

#include <string>

#include "base/files.h"
#include "base/panic.h"
#include "platform/gtk/guard_protocol.h"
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

// One web process's line of questions (guard_protocol.h). It keeps the guard while the web
// process is connected.
struct Peer {
    std::shared_ptr<NavigationGuard> guard;
    GObjectPtr<GSocketConnection> connection;
    GObjectPtr<GDataInputStream> input;
    bool authorised = false;
};

void read_next(Peer* peer);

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
        std::optional<std::string> answer = peer->guard->answer_line(line);
        if (!answer) return;
        GOutputStream* output = g_io_stream_get_output_stream(G_IO_STREAM(peer->connection.get()));
        more = g_output_stream_write_all(output, answer->data(), answer->size(), nullptr, nullptr, nullptr);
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

// Only processes of this user may ask.
bool is_authorised_peer(GSocketConnection* connection) {
    GErrorPtr error;
    GCredentials* credentials = g_socket_get_credentials(g_socket_connection_get_socket(connection), error.out());
    if (!credentials) return false;
    uid_t peer = g_credentials_get_unix_user(credentials, nullptr);
    g_object_unref(credentials);
    return peer == getuid();
}

void on_initialize_extensions(WebKitWebContext* context, gpointer data) {
    run_guarded([&] {
        auto* guard = static_cast<NavigationGuard*>(data);
        webkit_web_context_set_web_extensions_directory(context, guard->extension_folder().c_str());
        webkit_web_context_set_web_extensions_initialization_user_data(
            context, g_variant_new(guard_protocol::INITIALIZATION_DATA_TYPE, guard->socket_path().c_str(),
                                   guard->token().c_str()));
    });
}

}  // namespace

gboolean NavigationGuard::on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    run_guarded([&] {
        std::shared_ptr<NavigationGuard> guard = static_cast<NavigationGuard*>(data)->m_self.lock();
        if (!guard || !is_authorised_peer(connection)) return;
        GInputStream* input = g_io_stream_get_input_stream(G_IO_STREAM(connection));
        auto* peer = new Peer{std::move(guard), GObjectPtr<GSocketConnection>::retain(connection),
                              GObjectPtr<GDataInputStream>::adopt(g_data_input_stream_new(input))};
        read_next(peer);
    });
    return TRUE;
}

Result<std::shared_ptr<NavigationGuard>> NavigationGuard::start() {
    std::shared_ptr<NavigationGuard> guard(new NavigationGuard());
    guard->m_self = guard;
    if (Status listening = guard->listen(); !listening) return listening.error();
    return guard;
}

NavigationGuard::~NavigationGuard() {
    if (!m_service) return;
    g_signal_handlers_disconnect_by_data(m_service.get(), this);
    g_socket_service_stop(m_service.get());
    g_socket_listener_close(G_SOCKET_LISTENER(m_service.get()));
}

Status NavigationGuard::listen() {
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

void NavigationGuard::release_context(WebKitWebContext* context) {
    g_signal_handlers_disconnect_by_data(context, this);
}

void NavigationGuard::add_page(guint64 page_id, Question question, std::vector<std::string> scripts) {
    m_pages[page_id] = Page{std::move(question), std::move(scripts)};
}

void NavigationGuard::remove_page(guint64 page_id) { m_pages.erase(page_id); }

std::optional<std::string> NavigationGuard::answer_line(const std::string& line) {
    std::optional<guard_protocol::Question> question = guard_protocol::read_question(line);
    if (!question) return std::nullopt;
    auto found = m_pages.find(question->page_id);
    if (question->kind == guard_protocol::Question::Kind::scripts) {
        return guard_protocol::scripts_answer(found == m_pages.end() ? std::vector<std::string>() : found->second.scripts);
    }
    if (found == m_pages.end()) return std::string(guard_protocol::LOAD_ANSWER);
    // A copy: the question may close the window and withdraw itself.
    Question ask = found->second.question;
    return std::string(ask(question->address) ? guard_protocol::LOAD_ANSWER : guard_protocol::REFUSE_ANSWER);
}

}  // namespace velko::platform::gtk
