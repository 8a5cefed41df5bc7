#pragma once

#include "sandbox.h"
#include "support/child_process.h"
#include "support/x_server.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velko::e2e {

enum class WindowManager { none, openbox };

using test::ScreenSize;

// A private desktop for one test: Xvfb on a display number it picks itself, a D-Bus session
// bus, and openbox when asked for. Without a window manager Xvfb neither maximises nor moves
// windows on request, but it also never shrinks an oversized window itself, which is what a
// test of the program's own fit into the work area needs. Everything ends with the session.
class XSession {
public:
    static Result<std::unique_ptr<XSession>> start(ScreenSize screen, WindowManager manager,
                                                   const Sandbox& sandbox);
    ~XSession() = default;
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    const std::string& display() const { return m_display; }
    // The file in which the X server keeps its screen: what a monitor attached to it would show.
    const std::filesystem::path& screen_file() const { return m_screen_file; }

    // DISPLAY and DBUS_SESSION_BUS_ADDRESS, as "NAME=value" entries.
    std::vector<std::string> env() const;

private:
    XSession() = default;
    Status start_server(ScreenSize screen, const Sandbox& sandbox, const std::vector<std::string>& base_env);
    Status start_bus(const Sandbox& sandbox, const std::vector<std::string>& base_env);
    Status start_openbox(const std::vector<std::string>& base_env);

    std::string m_display;
    std::filesystem::path m_screen_file;
    std::string m_bus_address;
    // Declared so that the window manager ends first and the X server last.
    std::optional<test::XServer> m_server;
    std::optional<test::ChildProcess> m_bus;
    std::optional<test::ChildProcess> m_window_manager;
};

// PATH, the locale and the sanitizers' options of the test process, for every child.
std::vector<std::string> base_env();

}  // namespace velko::e2e
