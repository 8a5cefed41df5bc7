#include "outside_server.h"

namespace velko::e2e {

// Only the chosen member is made; every other method tells the scheme by whether m_http is set.
OutsideServer::OutsideServer(Scheme scheme) {
    if (scheme == Scheme::http) {
        m_http = std::make_unique<velko::test::HttpServer>();
        add_routes(m_http->server());
        m_http->start();
    } else {
        m_https = std::make_unique<velko::test::HttpsServer>();
        add_routes(m_https->server());
        m_https->start();
    }
}

OutsideServer::~OutsideServer() {
    if (m_http) m_http->stop();
    if (m_https) m_https->stop();
}

std::string OutsideServer::base_url() const {
    std::string port = std::to_string(m_http ? m_http->port() : m_https->port());
    return (m_http ? "http://127.0.0.1:" : "https://127.0.0.1:") + port;
}

// Returns a copy taken under the lock, because handler threads may be appending at the same time.
std::vector<std::string> OutsideServer::requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void OutsideServer::add_routes(httplib::Server& server) {
    // The request is recorded before the answer is built, so even a path the test did not expect
    // shows in requests(). GET and POST of any path share this handler.
    auto answer = [this](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request.method + " " + request.path);
        }
        if (request.path == "/authorize") {
            response.set_content("<!DOCTYPE html><title>Authorize</title><p>Sign in to the music service.",
                                 "text/html; charset=utf-8");
        } else if (request.path == "/report.pdf") {
            response.set_header("Content-Disposition", "attachment; filename=\"report.pdf\"");
            response.set_content(std::string(OUTSIDE_REPORT), "application/pdf");
        } else {
            response.set_content("<!DOCTYPE html><title>Outside</title><p>outside", "text/html; charset=utf-8");
        }
    };
    server.Get(".*", answer);
    server.Post(".*", answer);
}

}  // namespace velko::e2e
