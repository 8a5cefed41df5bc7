/*
 * Brings up one test's desktop in a fixed order: first Xvfb, then a session D-Bus daemon started
 * with that DISPLAY, then, if asked for, openbox with both addresses. Each step waits until its
 * service can be reached before the next one starts. The environment handed to the children grows
 * as the steps succeed. A failing step returns its error at once, and the partly built session is
 * dropped with it.
 */
#include "x_session.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace velko::e2e {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

}  // namespace

std::vector<std::string> base_env() {
    std::vector<std::string> env;
    for (const char* name : {"PATH", "LANG", "LC_ALL", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                             "LSAN_OPTIONS"}) {
        // Variables the test process lacks are left out rather than passed empty.
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    return env;
}

Result<std::unique_ptr<XSession>> XSession::start(ScreenSize screen, WindowManager manager,
                                                  const Sandbox& sandbox) {
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<XSession> session(new XSession());
    std::vector<std::string> env = joined(base_env(), sandbox.env());
    if (Status started = session->start_server(screen, sandbox, env); !started) return started.error();
    // DISPLAY joins only after the server is up, because the display number is known only then;
    // the bus and openbox both inherit it.
    env.push_back("DISPLAY=" + session->m_display);
    if (Status started = session->start_bus(sandbox, env); !started) return started.error();
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + session->m_bus_address);
    if (manager == WindowManager::openbox) {
        if (Status started = session->start_openbox(env); !started) return started.error();
    }
    return session;
}

std::vector<std::string> XSession::env() const {
    return {"DISPLAY=" + m_display, "DBUS_SESSION_BUS_ADDRESS=" + m_bus_address};
}

Status XSession::start_server(ScreenSize screen, const Sandbox& sandbox, const std::vector<std::string>& env) {
    std::filesystem::path folder = sandbox.root() / "screen";
    std::filesystem::create_directories(folder);
    auto server = test::XServer::start(screen, env, folder.string());
    if (!server) return server.error();
    // Set only after the server has started, so a failed start leaves the session without a screen
    // file.
    m_screen_file = folder / "Xvfb_screen0";
    m_server.emplace(std::move(*server));
    m_display = m_server->display();
    return Ok{};
}

Status XSession::start_bus(const Sandbox& sandbox, const std::vector<std::string>& env) {
    std::filesystem::path socket = sandbox.runtime_dir() / "bus";
    auto bus = test::ChildProcess::spawn({.argv = {"dbus-daemon", "--session", "--nofork",
                                             "--address=unix:path=" + socket.string()},
                                    .env = env});
    if (!bus) return bus.error();
    m_bus.emplace(std::move(*bus));
    m_bus_address = "unix:path=" + socket.string();
    // The daemon is spawned without waiting for it; polling for its socket 500 times, 10 ms apart,
    // gives it about 5 seconds to start listening.
    for (int tries = 0; tries < 500 && !std::filesystem::exists(socket); ++tries) {
        std::this_thread::sleep_for(10ms);
    }
    if (!std::filesystem::exists(socket)) return make_error("the session bus did not start");
    return Ok{};
}

Status XSession::start_openbox(const std::vector<std::string>& env) {
    auto manager = test::ChildProcess::spawn({.argv = {"openbox", "--sm-disable"}, .env = env});
    if (!manager) return manager.error();
    m_window_manager.emplace(std::move(*manager));
    // Openbox names its check window on the root once it manages the screen.
    for (int tries = 0; tries < 1000; ++tries) {
        auto answer = test::run_command({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, env);
        // A failed run, or an answer without "window id", just leads to another try.
        if (answer && answer->find("window id") != std::string::npos) return Ok{};
        std::this_thread::sleep_for(20ms);
    }
    return make_error("openbox did not take the screen");
}

}  // namespace velko::e2e
