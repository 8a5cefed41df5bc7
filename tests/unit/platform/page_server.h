#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "support/https_server.h"
#include "unit/platform/desktop_test.h"

namespace velko::test {

// A loopback HTTPS server on the local test CA that serves fixed HTML pages by path and
// collects what the pages report: each query parameter of a request to /report is kept as
// "name=value". Every path it was asked for is kept too.
class PageServer {
public:
    // Sees each page request after the page has been put into the response.
    using Hook = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit PageServer(std::map<std::string, std::string> pages, Hook hook = {})
        : m_pages(std::move(pages)), m_hook(std::move(hook)) {
        m_server.server().Get("/report", [this](const httplib::Request& request,
                                                httplib::Response& response) {
            for (const auto& [name, value] : request.params) reports.add(name + "=" + value);
            response.set_header("Cache-Control", "no-store");
            response.set_content("", "text/plain");
        });
        m_server.server().Get(".*", [this](const httplib::Request& request,
                                           httplib::Response& response) {
            requested.add(request.path);
            auto page = m_pages.find(request.path);
            if (page == m_pages.end()) {
                response.status = 404;
                return;
            }
            response.set_header("Cache-Control", "no-store");
            response.set_content(page->second, "text/html");
            if (m_hook) m_hook(request, response);
        });
        // One request a connection: the engine's idle connections then never keep the
        // server's workers, and stopping it does not wait for them.
        m_server.server().set_keep_alive_max_count(1);
        m_server.start();
    }

    std::string url(const std::string& path) const { return m_server.base_url() + path; }
    httplib::SSLServer& server() { return m_server.server(); }

    Reports reports;
    Reports requested;

private:
    std::map<std::string, std::string> m_pages;
    Hook m_hook;
    HttpsServer m_server;
};

}  // namespace velko::test
