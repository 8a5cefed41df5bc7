#include "support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace velko::test {
namespace {

// Xvfb writes the display number it found free, followed by a line end, to -displayfd.
Result<std::string> read_display_number(int fd, std::chrono::milliseconds limit) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (text.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            return make_error("Xvfb did not report its display");
        }
        char buffer[32];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return make_error("Xvfb ended before it reported its display");
        text.append(buffer, static_cast<std::size_t>(got));
    }
    // Appended, not `":" + std::string&&`, about which GCC 12 at -O3 warns falsely (-Wrestrict).
    std::string display = ":";
    display += std::string_view(text).substr(0, text.find('\n'));
    return display;
}

}  // namespace

Result<XServer> XServer::start(ScreenSize screen, const std::vector<std::string>& env,
                               const std::string& screen_folder, std::chrono::milliseconds limit) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return make_error("pipe failed");
    std::string geometry = std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24";
    // -noreset: the server would otherwise reset whenever its last client leaves (with no window
    // manager, between two starts of the program), dropping what a test set up on it, such as
    // monitors defined with xrandr.
    std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset",
                                     "-screen", "0", geometry, "-nolisten", "tcp"};
    if (!screen_folder.empty()) {
        argv.push_back("-fbdir");
        argv.push_back(screen_folder);
    }
    auto server = ChildProcess::spawn({.argv = argv,
                                       .env = env,
                                       .inherit_fd = fds[1]});
    close(fds[1]);
    if (!server) {
        close(fds[0]);
        return server.error();
    }
    auto display = read_display_number(fds[0], limit);
    close(fds[0]);
    if (!display) return display.error();  // the server ends with `server`
    return XServer(std::move(*server), std::move(*display));
}

}  // namespace velko::test
