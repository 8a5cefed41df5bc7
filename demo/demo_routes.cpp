#include "demo_routes.h"

#include "embedded/demo_pages.h"

#include <string>

namespace velko::demo {

void add_demo_routes(httplib::Server& server, int port, std::optional<DemoUpdate> update) {
    server.Get("/signin", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(std::string(pages::SIGNIN_HTML), "text/html; charset=utf-8");
    });
    server.Get("/signin.css", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(pages::SIGNIN_CSS), "text/css; charset=utf-8");
    });
    // The sign-in page's download link.
    server.Get("/files/velko-welcome.txt", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(pages::WELCOME_TXT), "text/plain; charset=utf-8");
    });
    if (!update) {
        // 204 is the update endpoint's "you have the newest version".
        server.Get("/desktop/latest-windows.json",
                   [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
        return;
    }
    std::string description = std::string("{\"version\":\"") + DEMO_UPDATE_VERSION + "\",\"url\":\"https://localhost:" +
                              std::to_string(port) + "/installer\",\"signature\":\"" + update->signature + "\"}";
    server.Get("/desktop/latest-windows.json", [description](const httplib::Request&, httplib::Response& response) {
        response.set_content(description, "application/json");
    });
    server.Get("/installer", [installer = update->installer](const httplib::Request&, httplib::Response& response) {
        response.set_content(installer, "application/octet-stream");
    });
}

}  // namespace velko::demo
