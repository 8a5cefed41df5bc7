#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/url.h"
#include "shell/app.h"
#include "shell/window.h"

namespace velko::window {

// How long window "main" waits after the `failures`-th failed load of the service's page in a
// row (counted from 1) before it loads the page again: one second, twice as long after each
// further failure, and never more than a minute.
std::chrono::milliseconds retry_delay(int failures);
inline constexpr std::chrono::milliseconds MAX_RETRY_DELAY = std::chrono::minutes(1);

// Keeps window "main" on the service although the service cannot be reached for a while. A page
// of the service that fails to load is replaced by the program's own page, which carries the
// caption bar like any page (the window can be moved and closed on it) and is shown as a document
// of the failed address, so the grant that the service's pages have is all it needs. The failed
// address is loaded again after retry_delay, and at once when the desktop reports the network
// back; a page that loads ends the retries. Main thread only. Window "main"'s handlers hold it,
// so it holds no share of the program.
class LoadRetry : public std::enable_shared_from_this<LoadRetry> {
public:
    explicit LoadRetry(shell::AppRef app) : m_app(std::move(app)) {}

    // The load of `url` in `window` failed: the program's page for a page of the service, which
    // is then loaded again; nothing (the web view's own page, no retry) for any other address.
    std::optional<std::string> on_load_failed(const shell::Window& window, const Url& url);
    // A page finished loading in window "main".
    void on_page_loaded();
    void on_network_changed(bool available);

private:
    void load_again(uint64_t attempt);

    shell::AppRef m_app;
    struct Failed {
        std::string window_label;
        Url url;
    };
    // The failed load that waits to be tried again.
    std::optional<Failed> m_failed;
    int m_failures = 0;
    // Counts the loads asked for: a timer that fires after the load it was set for has been
    // asked for already (the network came back first) asks for nothing.
    uint64_t m_attempt = 0;
};

}  // namespace velko::window
