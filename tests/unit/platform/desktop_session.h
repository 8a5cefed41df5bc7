#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/x_server.h"

namespace velko::test {

// The desktop the platform tests run on. Without a DISPLAY it starts its own X server (Xvfb
// with one 1920x1080 screen, on a display number that Xvfb picks itself) and stops it at the
// end; with one it uses that display. The user folders point into a fresh temporary folder.
// ctest runs every test in a process of its own, so each test gets its own folders.
class DesktopSession : public testing::Environment {
public:
    static bool own_server() { return s_own_server; }

    void SetUp() override {
        m_home = std::make_unique<TempFolder>("velko-gtk");
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            std::filesystem::create_directories(m_home->file(name));
            setenv(name, m_home->file(name).c_str(), 1);
        }
        setenv("HOME", m_home->path().c_str(), 1);
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') start_xvfb();
    }

    void TearDown() override {
        m_xvfb.reset();
        m_home.reset();
    }

private:
    void start_xvfb() {
        auto server = XServer::start(ScreenSize{1920, 1080}, inherited_env());
        if (!server) throw std::runtime_error(server.error().message);
        m_xvfb.emplace(std::move(*server));
        setenv("DISPLAY", m_xvfb->display().c_str(), 1);
        s_own_server = true;
    }

    std::unique_ptr<TempFolder> m_home;
    std::optional<XServer> m_xvfb;
    static inline bool s_own_server = false;
};

}  // namespace velko::test
