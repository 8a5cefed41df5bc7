#pragma once

#include "support/https_server.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velko::e2e {

// A server of another host than the service's: plain HTTP or HTTPS on 127.0.0.1 (the service is
// "localhost"). It answers every request and writes down each as "METHOD /path", so a test can
// show what reached it. "/authorize" is a page titled "Authorize", as an authorization pop-up;
// "/report.pdf" is an attachment named "report.pdf" that holds OUTSIDE_REPORT.
inline constexpr std::string_view OUTSIDE_REPORT = "%PDF-1.4 the outside server's report\n";

class OutsideServer {
public:
    enum class Scheme { http, https };
    explicit OutsideServer(Scheme scheme);
    ~OutsideServer();
    OutsideServer(const OutsideServer&) = delete;
    OutsideServer& operator=(const OutsideServer&) = delete;

    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    std::string base_url() const;
    std::vector<std::string> requests();

private:
    void add_routes(httplib::Server& server);

    std::unique_ptr<velko::test::HttpServer> m_http;
    std::unique_ptr<velko::test::HttpsServer> m_https;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

}  // namespace velko::e2e
