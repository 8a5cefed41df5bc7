#pragma once

#include <future>
#include <thread>

#include "services/message_dialog.h"
#include "services/services.h"
#include "services/updater/updater_service.h"
#include "shell/window.h"
#include "support/https_server.h"
#include "support/test_app.h"
#include "unit/services/updater_test_support.h"
#include "update_flow/update_state.h"

namespace velko::test {

// The local update server: the endpoint at /latest.json answers as the test says, and the
// installer is at /installer.
class UpdateServer {
public:
    UpdateServer() {
        m_server.server().Get("/latest.json", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            ++m_queries;
            response.status = m_status;
            if (m_status == 200) response.set_content(m_description, "application/json");
        });
        m_server.server().Get("/installer", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            response.set_content(m_installer, "application/octet-stream");
        });
        m_server.start();
    }

    std::string endpoint() const { return m_server.base_url() + "/latest.json"; }

    // The endpoint announces `version`, whose installer is `served`, signed as `signed_content`.
    void announce(const std::string& version, const std::string& served, const std::string& signed_content) {
        std::string signature = trusted_key().sign(signed_content, "timestamp:1\tversion:" + version);
        nlohmann::ordered_json description = {
            {"version", version}, {"url", m_server.base_url() + "/installer"}, {"signature", signature}};
        std::lock_guard lock(m_mutex);
        m_status = 200;
        m_description = description.dump();
        m_installer = served;
    }
    void answer_with_status(int status) {
        std::lock_guard lock(m_mutex);
        m_status = status;
    }
    int queries() {
        std::lock_guard lock(m_mutex);
        return m_queries;
    }

private:
    HttpsServer m_server;
    std::mutex m_mutex;
    int m_status = 204;
    int m_queries = 0;
    std::string m_description;
    std::string m_installer;
};

// The program's update pieces on the recording platform: the updater and dialog services
// started with the server's endpoint and the tests' key, Ready and Staged registered, and the
// event loop running on a thread of its own (the main thread) with window "main" on it.
class UpdateApp {
public:
    explicit UpdateApp(const std::string& endpoint, bool start_updater = true) {
        keep_loopback_off_proxy();
        shell::ApplicationContext context = minimal_context();
        context.config.extra_ca_file = HttpsServer::ca_file();
        context.config.service_settings.emplace(
            "updater", nlohmann::ordered_json{{"endpoints", {endpoint}}, {"pubkey", trusted_key().public_key_text()}});
        std::vector<std::unique_ptr<shell::Service>> started;
        if (start_updater) started.push_back(updater::new_updater_service());
        started.push_back(services::new_dialog_service());
        m_running = make_test_app(platform, std::move(context), std::move(started));
        app().core().args = {"/opt/velko/velko-email", "--flag"};
        app().register_state<update_flow::Ready>();
        app().register_state<update_flow::Staged>();
        std::promise<void> created;
        m_loop = std::thread([this, &created] {
            platform.run_event_loop([this, &created] {
                (void)shell::create_window(
                    shell::new_window_description(app(), "main", *parse_url("https://mail.example/inbox")));
                created.set_value();
            });
        });
        created.get_future().wait();
    }
    ~UpdateApp() {
        platform.post([this] { platform.quit_event_loop(0); });
        m_loop.join();
        m_running.reset();
    }

    const shell::ApplicationHandle& app() const { return m_running->app; }

    // Waits until the main thread has run everything queued so far.
    void settle() {
        std::promise<void> done;
        if (platform.post([&done] { done.set_value(); })) done.get_future().wait();
    }
    std::vector<std::string> scripts() {
        settle();
        return platform.window("main")->scripts;
    }
    // The texts of the dialogs shown so far (each as "title: text [labels]").
    std::vector<std::string> dialog_texts() {
        settle();
        std::vector<std::string> texts;
        for (const auto& shown : platform.dialogs()) {
            std::string text = shown.dialog.title + ": " + shown.dialog.text;
            if (shown.dialog.labels) text += " [" + shown.dialog.labels->first + "/" + shown.dialog.labels->second + "]";
            texts.push_back(text);
        }
        return texts;
    }
    std::optional<update_flow::UpdateStatus> ready() { return *app().get_state<update_flow::Ready>().status.lock(); }
    std::optional<update_flow::StagedUpdate> staged() { return *app().get_state<update_flow::Staged>().update.lock(); }

    RecordingPlatform platform;

private:
    std::optional<TestApp> m_running;
    std::thread m_loop;
};

}  // namespace velko::test
