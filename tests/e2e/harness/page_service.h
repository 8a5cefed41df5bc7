#pragma once

#include "base/result.h"
#include "support/https_server.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace velko::e2e {

// The port of the local service that the test configuration builds into the program.
inline constexpr int SERVICE_PORT = VELKO_SERVICE_PORT;

// The local web-mail service as the tests play it: on https://localhost:SERVICE_PORT it serves one of
// the pages in tests/e2e/pages/ as the sign-in page (and each of them under /pages/), answers the
// update endpoint (with 204, no update, unless the test offers one), and collects the JSON reports
// that the pages POST to /report.
class PageService {
public:
    PageService();
    ~PageService();
    PageService(const PageService&) = delete;
    PageService& operator=(const PageService&) = delete;

    void start();

    // The file of tests/e2e/pages/ that /signin serves from now on, with each key of
    // `substitutions` in it replaced by its value.
    void serve_as_sign_in_page(std::string file_name, std::map<std::string, std::string> substitutions = {});

    // The text of a file of tests/e2e/pages/ with the substitutions made.
    static std::string page_text(const std::string& file_name,
                                 const std::map<std::string, std::string>& substitutions = {});

    // Every "{{name}}" in the pages served from now on reads `value`.
    void set_placeholder(const std::string& name, std::string value);

    // From now on the update endpoint announces `version`, whose installer at /installer is
    // `installer`, with the signature file's text `signature` (204, no update, until then).
    void offer_update(std::string version, std::string installer, std::string signature);
    // While held, the update endpoint answers only once released (or after a minute), so that a
    // test can let the program's first check go ahead once the page is ready for it.
    void hold_update_endpoint();
    void release_update_endpoint();
    int update_queries();
    // From now on the update endpoint answers 503, which the program takes as a failed check.
    void fail_update_endpoint();
    // While held, /installer answers only once released (or after a minute): the program's
    // download stays under way.
    void hold_installer();
    void release_installer();
    int installer_requests();

    // Queues an address for a page that asks /command where to go next (update_commands.html);
    // /command answers each queued address once, and an empty text while none waits.
    void send_page_command(std::string address);

    // How often /signin was asked for, for failure messages.
    int sign_in_requests();

    // The oldest report not yet taken, waiting for one up to `limit`.
    Result<nlohmann::json> next_report(std::chrono::milliseconds limit);

private:
    void add_routes();

    velko::test::HttpsServer m_server;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::string fill_in(std::string page);

    std::string m_sign_in_page;
    std::map<std::string, std::string> m_substitutions;
    std::map<std::string, std::string> m_placeholders;
    int m_sign_in_requests = 0;
    std::deque<std::string> m_reports;
    std::condition_variable m_released;
    bool m_update_held = false;
    int m_update_queries = 0;
    bool m_update_fails = false;
    bool m_installer_held = false;
    int m_installer_requests = 0;
    std::deque<std::string> m_page_commands;
    std::string m_update_version;
    std::string m_installer;
    std::string m_signature;
};

}  // namespace velko::e2e
