// Runs inside WebKit's web processes. It puts each navigation of a page's main frame to the
// program before the request leaves for the network, so that a navigation the program refuses
// (a form posted to an outside host, say) never reaches that host's server. The engine's own
// navigation question does not tell the main frame from the page's frames; this side of the
// engine sees the request just before it is sent, with the marks that tell them apart.
//
// The program's answer comes over a socket of its own that only it listens on; the web process
// waits for it, since the request must not go before the answer is known.
#include <webkit2/webkit-web-extension.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// What a refused request is sent to instead; the program knows it.
constexpr const char* REFUSED_ADDRESS = "velko-refused:";

// Long enough for a busy program to answer; a program that does not answer refuses.
constexpr int ANSWER_LIMIT_MS = 30000;

struct Guard {
    std::string socket_path;
    std::string token;
    int fd = -1;
    // The last main-frame request of each page, so that its redirects are recognised.
    std::map<guint64, std::string> main_requests;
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

// Reads the one-line answer, "1" or "0", one byte at a time so that nothing of a later answer
// is taken.
Answer read_answer(int fd) {
    std::string line;
    while (line.empty() || line.back() != '\n') {
        pollfd readable{fd, POLLIN, 0};
        int ready = ::poll(&readable, 1, ANSWER_LIMIT_MS);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return Answer::Lost;
        char byte;
        ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || line.size() > 4) return Answer::Lost;
        line.push_back(byte);
    }
    if (line == "1\n") return Answer::Load;
    return line == "0\n" ? Answer::Refuse : Answer::Lost;
}

bool ask_program(guint64 page_id, const char* uri) {
    Guard& g = guard();
    if (!connect_to_program(g)) return false;
    Answer answer = write_all(g.fd, std::to_string(page_id) + " " + uri + "\n") ? read_answer(g.fd)
                                                                                : Answer::Lost;
    // A late answer would be taken for the next one: the next question starts a new line.
    if (answer == Answer::Lost) disconnect(g);
    return answer == Answer::Load;
}

bool is_http(const char* uri) {
    return g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://");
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
    // Addresses that reach no server (the page's private commands, mail and telephone
    // addresses) are put to the program by the engine's own load failure, main frame only.
    if (!uri || !is_http(uri)) return FALSE;
    if (!is_main_frame_request(page, request, redirected_response, uri)) return FALSE;
    guint64 page_id = webkit_web_page_get_id(page);
    guard().main_requests[page_id] = uri;
    if (!ask_program(page_id, uri)) {
        // Cancelling the request here would show an empty page in place of the current one.
        // An address of a scheme that nothing serves fails before anything is sent, and the
        // program keeps the page as it was when that failure reaches it.
        webkit_uri_request_set_uri(request, REFUSED_ADDRESS);
    }
    return FALSE;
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
    if (data && g_variant_is_of_type(data, G_VARIANT_TYPE("(ss)"))) {
        g_variant_get(data, "(&s&s)", &socket_path, &token);
        guard().socket_path = socket_path;
        guard().token = token;
    }
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
