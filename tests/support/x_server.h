#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"
#include "support/child_process.h"

namespace velko::test {

struct ScreenSize {
    int width = 1920;
    int height = 1080;
};

// An X server of a test's own: Xvfb with one screen, on a display number that Xvfb picks itself
// (-displayfd), so that tests running side by side never meet. It ends with this object.
class XServer {
public:
    // Starts Xvfb with `env` as its whole environment and waits up to `limit` for it to report
    // its display; a server that does not is ended and the start is an error. With a
    // `screen_folder`, Xvfb keeps its screen's memory there, in the file "Xvfb_screen0" (XWD form),
    // where a test reads what the screen shows.
    static Result<XServer> start(ScreenSize screen, const std::vector<std::string>& env,
                                 const std::string& screen_folder = {},
                                 std::chrono::milliseconds limit = std::chrono::seconds(15));

    // ":<number>", for DISPLAY.
    const std::string& display() const { return m_display; }

private:
    XServer(ChildProcess process, std::string display) : m_process(std::move(process)), m_display(std::move(display)) {}

    ChildProcess m_process;
    std::string m_display;
};

}  // namespace velko::test
