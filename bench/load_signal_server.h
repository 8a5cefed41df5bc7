#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace velko::bench {

// The sign-in page for the start-up benchmark, on https://localhost:<port>/signin (127.0.0.1
// only), with the local test certificate. The page POSTs to /loaded from its load event; the
// server notes when that arrived. The update endpoint answers 204, as the real one does when
// there is no update, since the program asks it at every start.
class LoadSignalServer {
public:
    LoadSignalServer(const char* cert_file, const char* key_file);
    ~LoadSignalServer();
    LoadSignalServer(const LoadSignalServer&) = delete;
    LoadSignalServer& operator=(const LoadSignalServer&) = delete;

    bool start(int port);

    // Forgets an earlier signal; called before each run.
    void reset();
    // When the page reported its load event, waiting up to `limit`.
    std::optional<std::chrono::steady_clock::time_point> wait_for_load(
        std::chrono::milliseconds limit);
    // Whether the page has reported its load event yet, without waiting.
    bool loaded();

private:
    httplib::SSLServer m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_signal;
    std::optional<std::chrono::steady_clock::time_point> m_loaded_at;
};

}  // namespace velko::bench
