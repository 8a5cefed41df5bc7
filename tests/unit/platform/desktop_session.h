#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace velko::test {

// A folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velko-gtk-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::string sub(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// The desktop the platform tests run on. Without a DISPLAY it starts its own X server (Xvfb
// with one 1920x1080 screen, on a display number that Xvfb picks itself) and stops it at the
// end; with one it uses that display. The user folders point into a fresh temporary folder.
// ctest runs every test in a process of its own, so each test gets its own folders.
class DesktopSession : public testing::Environment {
public:
    static bool own_server() { return s_own_server; }

    void SetUp() override {
        m_home = std::make_unique<TempFolder>();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            std::filesystem::create_directories(m_home->sub(name));
            setenv(name, m_home->sub(name).c_str(), 1);
        }
        setenv("HOME", m_home->path().c_str(), 1);
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') start_xvfb();
    }

    void TearDown() override {
        if (m_xvfb > 0) {
            kill(m_xvfb, SIGTERM);
            waitpid(m_xvfb, nullptr, 0);
            m_xvfb = -1;
        }
        m_home.reset();
    }

private:
    void start_xvfb() {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        m_xvfb = fork();
        if (m_xvfb == 0) {
            close(fds[0]);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) throw std::runtime_error("Xvfb did not start");
        setenv("DISPLAY", (":" + number).c_str(), 1);
        s_own_server = true;
    }

    std::unique_ptr<TempFolder> m_home;
    pid_t m_xvfb = -1;
    static inline bool s_own_server = false;
};

}  // namespace velko::test
