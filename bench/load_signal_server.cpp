#include "load_signal_server.h"

namespace velko::bench {
namespace {

// A small sign-in page of the usual kind: a style sheet, a form, and a script that says when
// the load event came.
constexpr const char* SIGN_IN_PAGE = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Sign in</title>
<style>
body { font-family: sans-serif; background: #f3f6fb; display: flex; justify-content: center; }
form { margin-top: 120px; padding: 32px; background: #fff; border-radius: 12px; width: 320px; }
input, button { display: block; width: 100%; margin-top: 12px; padding: 10px; font: inherit; }
</style>
</head>
<body>
<form><h1>Sign in</h1><input type="email" placeholder="Email address">
<input type="password" placeholder="Password"><button type="button">Sign in</button></form>
<script>
addEventListener("load", function () { fetch("/loaded", {method: "POST"}); });
</script>
</body>
</html>
)";

}  // namespace

LoadSignalServer::LoadSignalServer(const char* cert_file, const char* key_file)
    : m_server(cert_file, key_file) {
    m_server.Get("/signin", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(SIGN_IN_PAGE, "text/html; charset=utf-8");
    });
    m_server.Get("/desktop/latest-windows.json",
                 [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    m_server.Post("/loaded", [this](const httplib::Request&, httplib::Response& response) {
        auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(m_mutex);
            if (!m_loaded_at) m_loaded_at = now;
        }
        m_signal.notify_all();
        response.status = 204;
    });
}

LoadSignalServer::~LoadSignalServer() {
    if (m_thread.joinable()) {
        m_server.stop();
        m_thread.join();
    }
}

bool LoadSignalServer::start(int port) {
    // httplib's default also sets SO_REUSEPORT, with which a second server on this fixed port
    // would bind as well and quietly take part of the connections; without it, binding fails.
    m_server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (!m_server.is_valid() || !m_server.bind_to_port("127.0.0.1", port)) return false;
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::yield();
    return true;
}

void LoadSignalServer::reset() {
    std::lock_guard lock(m_mutex);
    m_loaded_at.reset();
}

std::optional<std::chrono::steady_clock::time_point> LoadSignalServer::wait_for_load(
    std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    m_signal.wait_for(lock, limit, [this] { return m_loaded_at.has_value(); });
    return m_loaded_at;
}

bool LoadSignalServer::loaded() {
    std::lock_guard lock(m_mutex);
    return m_loaded_at.has_value();
}

}  // namespace velko::bench
