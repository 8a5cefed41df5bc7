#include "window/load_retry.h"

#include <algorithm>

#include "embedded/window_scripts.h"

namespace velko::window {

std::chrono::milliseconds retry_delay(int failures) {
    std::chrono::milliseconds delay = std::chrono::seconds(1);
    for (int doubled = 1; doubled < failures && delay < MAX_RETRY_DELAY; ++doubled) delay *= 2;
    return std::min(delay, MAX_RETRY_DELAY);
}

std::optional<std::string> LoadRetry::on_load_failed(const shell::Window& window, const Url& url) {
    const std::optional<Url>& sign_in = window.app().context().config.program.sign_in_url;
    // Only the service's own pages: the program's page takes on the origin of the address it
    // stands in for, and must never do so for anyone else's.
    if (!sign_in || url.origin() != sign_in->origin()) return std::nullopt;
    m_failed = Failed{window.label(), url};
    ++m_failures;
    uint64_t attempt = ++m_attempt;
    window.app().platform().run_after(retry_delay(m_failures), [retry = weak_from_this(), attempt] {
        if (auto alive = retry.lock()) alive->load_again(attempt);
    });
    return std::string(scripts::UNREACHABLE_HTML);
}

void LoadRetry::on_page_loaded() {
    m_failed.reset();
    m_failures = 0;
}

void LoadRetry::on_network_changed(bool available) {
    if (available) load_again(m_attempt);
}

void LoadRetry::load_again(uint64_t attempt) {
    if (!m_failed || attempt != m_attempt) return;
    // Under way from now on: its failure, not a second report of the network, asks again.
    Failed failed = std::move(*m_failed);
    m_failed.reset();
    ++m_attempt;
    std::optional<shell::ApplicationHandle> app = m_app.lend();
    if (!app) return;
    (void)shell::load_url(shell::Window(*app, failed.window_label), failed.url);
}

}  // namespace velko::window
