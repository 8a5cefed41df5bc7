#include "services/updater/background_hasher.h"

namespace velko::updater {

BackgroundHasher::BackgroundHasher(const uint8_t* content) : m_content(content) {
    Result<Thread> thread = start_thread("installer hash", 256 * 1024, [this] { run(); });
    // Without a thread the owner hashes each chunk itself, which gives the same digest.
    if (thread) m_thread = std::move(thread).value();
}

BackgroundHasher::~BackgroundHasher() { detach(); }

void BackgroundHasher::run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return m_published > m_hashed || m_stopping; });
        size_t end = m_published;
        if (end == m_hashed) return;  // stopping, and everything is hashed
        lock.unlock();
        m_hasher.update({m_content + m_hashed, end - m_hashed});
        lock.lock();
        m_hashed = end;
    }
}

void BackgroundHasher::publish(size_t length) {
    if (!m_thread) {
        update({m_content + m_hashed, length - m_hashed});
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_published = length;
    }
    m_changed.notify_one();
}

void BackgroundHasher::detach() {
    m_detached = true;
    if (!m_thread) return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_one();
    m_thread->join();
    m_thread.reset();
}

void BackgroundHasher::update(std::span<const uint8_t> chunk) {
    m_hasher.update(chunk);
    m_hashed += chunk.size();
}

Blake2bDigest BackgroundHasher::finish() {
    detach();
    return m_hasher.finish();
}

}  // namespace velko::updater
