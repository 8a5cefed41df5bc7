/*
 * Plays the local web-mail service over HTTPS on SERVICE_PORT for end-to-end tests. Tests call the
 * public setters from their own thread while the server's handler threads read the same fields, so
 * every shared field is read or written under m_mutex. Two condition variables link the two sides:
 * m_released wakes handlers held in the update and installer routes, and m_arrived wakes
 * next_report once /report has queued a body. Pages are read from disk on each request, so changes
 * to files and placeholders show on the next load.
 */
#include "page_service.h"

#include <fstream>
#include <sstream>

namespace velko::e2e {
namespace {

// Reads the file anew on every call, from the pages folder set at build time.
std::string read_page(const std::string& file_name) {
    std::ifstream in(std::string(VELKO_E2E_PAGES_DIR) + "/" + file_name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

PageService::PageService() { add_routes(); }

// The holds are lifted before the server stops, so a handler blocked on m_released returns at once
// instead of waiting out its minute.
PageService::~PageService() {
    release_update_endpoint();
    release_installer();
    m_server.stop();
}

void PageService::start() { m_server.start_on_port(SERVICE_PORT); }

void PageService::serve_as_sign_in_page(std::string file_name, std::map<std::string, std::string> substitutions) {
    std::lock_guard lock(m_mutex);
    m_sign_in_page = std::move(file_name);
    m_substitutions = std::move(substitutions);
}

std::string PageService::page_text(const std::string& file_name, const std::map<std::string, std::string>& substitutions) {
    std::string text = read_page(file_name);
    for (const auto& [key, value] : substitutions) {
        // The next search starts after the inserted value, so a value that contains its own key is
        // not replaced again: key "X" with value "XX" turns "aX" into "aXX" and stops. Keys are
        // applied in the map's sorted order, each on the text the earlier ones left.
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

void PageService::set_placeholder(const std::string& name, std::string value) {
    std::lock_guard lock(m_mutex);
    // Stored with its braces, so fill_in searches for the literal "{{name}}".
    m_placeholders["{{" + name + "}}"] = std::move(value);
}

std::string PageService::fill_in(std::string page) {
    std::lock_guard lock(m_mutex);
    for (const auto& [name, value] : m_placeholders) {
        // Each search starts again from the beginning of the page.
        for (std::size_t at; (at = page.find(name)) != std::string::npos;) page.replace(at, name.size(), value);
    }
    return page;
}

void PageService::add_routes() {
    // The pattern admits only lowercase letters, digits, '_' and '-' plus one extension, so a name
    // holds no '/'. Files ending in .html are sent as HTML and all others as plain text.
    m_server.server().Get(R"(/pages/([a-z0-9_-]+\.[a-z]+))", [this](const httplib::Request& request,
                                                                     httplib::Response& response) {
        std::string name = request.matches[1];
        std::string type = name.ends_with(".html") ? "text/html; charset=utf-8" : "text/plain; charset=utf-8";
        response.set_header("Cache-Control", "no-store");
        response.set_content(fill_in(read_page(name)), type);
    });
    // The page name and substitutions are copied under the lock and the file is read after it is
    // released, so the setters are not held up by the read. The count rises on every request.
    m_server.server().Get("/signin", [this](const httplib::Request&, httplib::Response& response) {
        std::string file_name;
        std::map<std::string, std::string> substitutions;
        {
            std::lock_guard lock(m_mutex);
            file_name = m_sign_in_page;
            substitutions = m_substitutions;
            ++m_sign_in_requests;
        }
        response.set_header("Cache-Control", "no-store");
        response.set_content(fill_in(page_text(file_name, substitutions)), "text/html; charset=utf-8");
    });
    // A redirect of the service's own to anywhere.
    m_server.server().Get("/bounce", [](const httplib::Request& request, httplib::Response& response) {
        response.set_redirect(request.get_param_value("to"), 302);
    });
    m_server.server().Get("/desktop/latest-windows.json",
                          [this](const httplib::Request&, httplib::Response& response) {
                              // The query is counted before the wait, so update_queries() already
                              // shows a held request. The wait ends when the hold is lifted or
                              // after a minute. The answer is then 503 if the endpoint was failed,
                              // 204 while no version is offered, and otherwise a JSON description
                              // that points at /installer.
                              std::unique_lock lock(m_mutex);
                              ++m_update_queries;
                              m_released.wait_for(lock, std::chrono::minutes(1), [this] { return !m_update_held; });
                              if (m_update_fails) {
                                  response.status = 503;
                                  return;
                              }
                              if (m_update_version.empty()) {
                                  response.status = 204;
                                  return;
                              }
                              nlohmann::json description = {
                                  {"version", m_update_version},
                                  {"url", "https://localhost:" + std::to_string(SERVICE_PORT) + "/installer"},
                                  {"signature", m_signature}};
                              response.set_content(description.dump(), "application/json");
                          });
    // As with the update endpoint, the request is counted before waiting on its own hold.
    // m_released is shared by both routes, and each waiter checks only its own flag.
    m_server.server().Get("/installer", [this](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(m_mutex);
        ++m_installer_requests;
        m_released.wait_for(lock, std::chrono::minutes(1), [this] { return !m_installer_held; });
        response.set_content(m_installer, "application/octet-stream");
    });
    m_server.server().Get("/command", [this](const httplib::Request&, httplib::Response& response) {
        // Each queued address is handed out once, oldest first; an empty body means none is
        // waiting.
        std::string address;
        {
            std::lock_guard lock(m_mutex);
            if (!m_page_commands.empty()) {
                address = std::move(m_page_commands.front());
                m_page_commands.pop_front();
            }
        }
        response.set_header("Cache-Control", "no-store");
        response.set_content(address, "text/plain; charset=utf-8");
    });
    m_server.server().Post("/report", [this](const httplib::Request& request,
                                             httplib::Response& response) {
        {
            std::lock_guard lock(m_mutex);
            m_reports.push_back(request.body);
        }
        // Notified after the lock is released, so the woken next_report can take the lock at once.
        m_arrived.notify_all();
        response.status = 204;
    });
}

void PageService::offer_update(std::string version, std::string installer, std::string signature) {
    std::lock_guard lock(m_mutex);
    m_update_version = std::move(version);
    m_installer = std::move(installer);
    m_signature = std::move(signature);
}

void PageService::hold_update_endpoint() {
    std::lock_guard lock(m_mutex);
    m_update_held = true;
}

void PageService::release_update_endpoint() {
    {
        std::lock_guard lock(m_mutex);
        m_update_held = false;
    }
    m_released.notify_all();
}

int PageService::update_queries() {
    std::lock_guard lock(m_mutex);
    return m_update_queries;
}

void PageService::fail_update_endpoint() {
    std::lock_guard lock(m_mutex);
    m_update_fails = true;
}

void PageService::hold_installer() {
    std::lock_guard lock(m_mutex);
    m_installer_held = true;
}

void PageService::release_installer() {
    {
        std::lock_guard lock(m_mutex);
        m_installer_held = false;
    }
    m_released.notify_all();
}

int PageService::installer_requests() {
    std::lock_guard lock(m_mutex);
    return m_installer_requests;
}

void PageService::send_page_command(std::string address) {
    std::lock_guard lock(m_mutex);
    m_page_commands.push_back(std::move(address));
}

int PageService::sign_in_requests() {
    std::lock_guard lock(m_mutex);
    return m_sign_in_requests;
}

Result<nlohmann::json> PageService::next_report(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // The predicate guards against spurious wake-ups and lets a report queued before this call be
    // taken without waiting.
    if (!m_arrived.wait_for(lock, limit, [this] { return !m_reports.empty(); })) {
        return make_error("no report from the page within " + std::to_string(limit.count()) + " ms");
    }
    std::string body = std::move(m_reports.front());
    m_reports.pop_front();
    // Parsing without exceptions marks bad JSON as discarded. The body has already left the queue,
    // so a malformed report is consumed and the next call sees the report after it.
    nlohmann::json report = nlohmann::json::parse(body, nullptr, false);
    if (report.is_discarded()) return make_error("the page's report is not JSON: " + body);
    return report;
}

}  // namespace velko::e2e
