#include "base/background_flush.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace velko {
namespace {

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void flush_path(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

class Flusher {
public:
    Flusher() { std::thread([this] { run(); }).detach(); }

    void add(const std::string& path) {
        std::lock_guard lock(m_mutex);
        for (const std::string& waiting : m_waiting) {
            if (waiting == path) return;
        }
        m_waiting.push_back(path);
        m_wake.notify_all();
    }

    void wait_until_idle() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_waiting.empty() && !m_busy; });
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [this] { return !m_waiting.empty(); });
            std::string path = std::move(m_waiting.front());
            m_waiting.pop_front();
            m_busy = true;
            lock.unlock();
            // The file's content first, then the folder entry that the rename changed.
            flush_path(path, O_RDONLY);
            flush_path(folder_of(path), O_RDONLY | O_DIRECTORY);
            lock.lock();
            m_busy = false;
            if (m_waiting.empty()) m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::string> m_waiting;
    bool m_busy = false;
};

// Never destroyed: its thread runs until the process ends.
Flusher& flusher() {
    static Flusher* instance = new Flusher();
    return *instance;
}

}  // namespace

void flush_in_background(const std::string& path) { flusher().add(path); }

void wait_for_background_flushes() { flusher().wait_until_idle(); }

}  // namespace velko
