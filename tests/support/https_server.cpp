#include "support/https_server.h"

#include <stdexcept>

namespace velko::test {

std::string HttpsServer::ca_file() { return std::string(VELKO_CERT_DIR) + "/ca.pem"; }
std::string HttpsServer::cert_file() { return std::string(VELKO_CERT_DIR) + "/server.pem"; }
std::string HttpsServer::key_file() { return std::string(VELKO_CERT_DIR) + "/server.key"; }

HttpsServer::HttpsServer()
    : m_server(std::make_unique<httplib::SSLServer>(cert_file().c_str(), key_file().c_str())) {
    if (!m_server->is_valid()) {
        throw std::runtime_error("test certificates missing: run scripts/make-test-certs.sh");
    }
}

HttpsServer::~HttpsServer() { stop(); }

void HttpsServer::start() {
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("cannot bind a loopback port");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running()) std::this_thread::yield();
}

void HttpsServer::start_on_port(int port) {
    // httplib's default also sets SO_REUSEPORT, with which a second server on this fixed port
    // would bind as well and quietly take part of the connections; without it, binding fails.
    m_server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (!m_server->bind_to_port("127.0.0.1", port)) {
        throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(port));
    }
    m_port = port;
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running()) std::this_thread::yield();
}

void HttpsServer::stop() {
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

std::string HttpsServer::base_url() const { return "https://localhost:" + std::to_string(m_port); }

HttpServer::HttpServer() = default;
HttpServer::~HttpServer() { stop(); }

void HttpServer::start() {
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("cannot bind a loopback port");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::yield();
}

void HttpServer::stop() {
    if (m_thread.joinable()) {
        m_server.stop();
        m_thread.join();
    }
}

std::string HttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

}  // namespace velko::test
