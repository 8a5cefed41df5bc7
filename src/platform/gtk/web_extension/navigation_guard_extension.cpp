// Runs inside WebKit's web processes. It puts each navigation of a page's main frame to the
// program before the request leaves for the network, so that a navigation the program refuses
// (a form posted to an outside host, say) never reaches that host's server. The engine's own
// navigation question does not tell the main frame from the page's frames; this side of the
// engine sees the request just before it is sent, with the marks that tell them apart.
//
// The program's answer comes over a socket of its own that only it listens on; the web process
// waits for it, since the request must not go before the answer is known.
//
// The same socket brings the program's page scripts for the main frame of the one page that
// has them (window "main"), run at the start of each of its documents before any script of the
// page. The engine would give scripts of the web view's own to every pop-up opened from it as
// well; these reach no other page and no frame. What the two sides say is in guard_protocol.h.
#include <webkit2/webkit-web-extension.h>

#include "platform/gtk/guard_protocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace protocol = velko::guard_protocol;

// Reports each key press with Ctrl (without Alt or Meta) that the user made in the document,
// once the listeners of the page scripts, added before it, have seen it. It runs in a script
// world of the extension's own, which the page's scripts cannot reach.
constexpr const char* WATCH_KEYS_SCRIPT = R"((function (report) {
  document.addEventListener('keydown', function (event) {
    if (event.isTrusted && event.ctrlKey && !event.altKey && !event.metaKey) report(event.key);
  }, true);
}))";

// Long enough for a busy program to answer; a program that does not answer refuses.
constexpr int ANSWER_LIMIT_MS = 30000;

struct Guard {
    WebKitWebExtension* extension = nullptr;
    WebKitScriptWorld* key_world = nullptr;
    std::string socket_path;
    std::string token;
    int fd = -1;
    // The last main-frame request of each page, so that its redirects are recognised.
    std::map<guint64, std::string> main_requests;
    // Each page's scripts for its main frame, once asked.
    std::map<guint64, std::vector<std::string>> scripts;
};

Guard& guard() {
    static Guard* instance = new Guard();
    return *instance;
}

bool write_all(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::send(fd, data, left, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

bool connect_to_program(Guard& g) {
    if (g.fd >= 0) return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (g.socket_path.empty() || g.socket_path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, g.socket_path.c_str(), g.socket_path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !write_all(fd, g.token + "\n")) {
        ::close(fd);
        return false;
    }
    g.fd = fd;
    return true;
}

void disconnect(Guard& g) {
    if (g.fd >= 0) ::close(g.fd);
    g.fd = -1;
}

enum class Answer { Load, Refuse, Lost };

// Reads exactly `size` bytes of an answer, waiting for each part no longer than the limit.
bool read_exact(int fd, char* into, std::size_t size) {
    while (size > 0) {
        pollfd readable{fd, POLLIN, 0};
        int ready = ::poll(&readable, 1, ANSWER_LIMIT_MS);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        ssize_t got = ::read(fd, into, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Reads one short line of an answer, one byte at a time so that nothing after it is taken.
std::optional<std::string> read_line(int fd, std::size_t longest) {
    std::string line;
    while (line.empty() || line.back() != '\n') {
        char byte;
        if (line.size() > longest || !read_exact(fd, &byte, 1)) return std::nullopt;
        line.push_back(byte);
    }
    line.pop_back();
    return line;
}

Answer read_answer(int fd) {
    std::optional<std::string> line = read_line(fd, 2);
    if (!line) return Answer::Lost;
    *line += "\n";
    if (*line == protocol::LOAD_ANSWER) return Answer::Load;
    return *line == protocol::REFUSE_ANSWER ? Answer::Refuse : Answer::Lost;
}

bool ask_program(guint64 page_id, const char* uri) {
    Guard& g = guard();
    if (!connect_to_program(g)) return false;
    Answer answer = write_all(g.fd, protocol::navigation_question(page_id, uri)) ? read_answer(g.fd) : Answer::Lost;
    // A late answer would be taken for the next one: the next question starts a new line.
    if (answer == Answer::Lost) disconnect(g);
    return answer == Answer::Load;
}

// A decimal count on a line of its own.
std::optional<std::size_t> read_count(int fd) {
    std::optional<std::string> line = read_line(fd, protocol::LONGEST_COUNT);
    std::optional<std::uint64_t> count = line ? protocol::read_decimal(*line, protocol::LONGEST_COUNT) : std::nullopt;
    if (!count) return std::nullopt;
    return static_cast<std::size_t>(*count);
}

// The page's scripts: a count, then each script's length and text. None for a page that has
// none, or when the program cannot be asked.
std::vector<std::string> page_scripts(guint64 page_id) {
    Guard& g = guard();
    std::vector<std::string> scripts;
    if (!connect_to_program(g)) return scripts;
    bool whole = write_all(g.fd, protocol::scripts_question(page_id));
    std::optional<std::size_t> count = whole ? read_count(g.fd) : std::nullopt;
    for (std::size_t i = 0; whole && count && i < *count; ++i) {
        std::optional<std::size_t> size = read_count(g.fd);
        std::string text(size.value_or(0), '\0');
        whole = size && read_exact(g.fd, text.data(), text.size());
        scripts.push_back(std::move(text));
    }
    if (!whole || !count) {
        disconnect(g);
        scripts.clear();
    }
    return scripts;
}

// Whether `request` fetches the main frame's document. The engine marks requests to secure and
// local addresses with their destination ("document" for the main frame, "iframe" for a frame);
// plain http to other hosts carries no mark, and there the main frame's request is the one for
// the address the page is about to show. A redirect of the main frame's request is the main
// frame's too.
bool is_main_frame_request(WebKitWebPage* page, WebKitURIRequest* request,
                           WebKitURIResponse* redirected_response, const char* uri) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
    if (destination) return std::strcmp(destination, "document") == 0;
    if (redirected_response) {
        auto found = guard().main_requests.find(webkit_web_page_get_id(page));
        const char* from = webkit_uri_response_get_uri(redirected_response);
        return found != guard().main_requests.end() && from && found->second == from;
    }
    const char* showing = webkit_web_page_get_uri(page);
    return showing && std::strcmp(showing, uri) == 0;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirected_response, gpointer) {
    const char* uri = webkit_uri_request_get_uri(request);
    // Every document of the main frame is fetched through here, whatever its scheme (blob
    // documents and the bridge's scheme among them). Addresses that reach nothing (the page's
    // private commands, mail and telephone addresses) are put to the program by the engine's
    // own load failure, main frame only.
    if (!uri || !is_main_frame_request(page, request, redirected_response, uri)) return FALSE;
    guint64 page_id = webkit_web_page_get_id(page);
    guard().main_requests[page_id] = uri;
    if (!ask_program(page_id, uri)) {
        // Cancelling the request here would show an empty page in place of the current one.
        // An address of a scheme that nothing serves fails before anything is sent, and the
        // program keeps the page as it was when that failure reaches it.
        webkit_uri_request_set_uri(request, std::string(protocol::REFUSED_ADDRESS).c_str());
    }
    return FALSE;
}

void report_key_press(const char* key, gpointer data) {
    WebKitWebPage* page = webkit_web_extension_get_page(guard().extension, *static_cast<guint64*>(data));
    if (!page || !key) return;
    // Sent before the navigation that the press starts is asked for, on the same line to the view.
    webkit_web_page_send_message_to_view(page,
                                         webkit_user_message_new(protocol::KEY_PRESS_MESSAGE.data(),
                                                                 g_variant_new_string(key)),
                                         nullptr, nullptr, nullptr);
}

void watch_key_presses(WebKitFrame* frame, guint64 page_id) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, guard().key_world);
    JSCValue* report = jsc_value_new_function(context, nullptr, G_CALLBACK(report_key_press), new guint64(page_id),
                                              [](gpointer id) { delete static_cast<guint64*>(id); }, G_TYPE_NONE,
                                              1, G_TYPE_STRING);
    JSCValue* watch = jsc_context_evaluate(context, WATCH_KEYS_SCRIPT, -1);
    JSCValue* result = jsc_value_function_call(watch, JSC_TYPE_VALUE, report, G_TYPE_NONE);
    g_clear_object(&result);
    g_clear_object(&watch);
    g_object_unref(report);
    g_object_unref(context);
}

// A new document's window in the page's own script world, before any script of the document.
void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    guint64 page_id = webkit_web_page_get_id(page);
    // Kept once given: they stay the same for the page's life.
    auto found = guard().scripts.find(page_id);
    if (found == guard().scripts.end()) {
        std::vector<std::string> given = page_scripts(page_id);
        if (given.empty()) return;
        found = guard().scripts.emplace(page_id, std::move(given)).first;
    }
    JSCContext* context = webkit_frame_get_js_context(frame);
    for (const std::string& script : found->second) {
        JSCValue* result = jsc_context_evaluate(context, script.data(), static_cast<gssize>(script.size()));
        if (result) g_object_unref(result);
        // A script that fails stops alone, as a page's own script would.
        jsc_context_clear_exception(context);
    }
    g_object_unref(context);
    watch_key_presses(frame, page_id);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
    const gchar* socket_path = nullptr;
    const gchar* token = nullptr;
    auto* data = const_cast<GVariant*>(user_data);
    if (data && g_variant_is_of_type(data, G_VARIANT_TYPE(protocol::INITIALIZATION_DATA_TYPE))) {
        g_variant_get(data, "(&s&s)", &socket_path, &token);
        guard().socket_path = socket_path;
        guard().token = token;
    }
    guard().extension = extension;
    guard().key_world = webkit_script_world_new();
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}
