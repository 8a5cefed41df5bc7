#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "base/threads.h"
#include "services/updater/signature.h"

namespace velko::updater {

// Hashes a growing content on a thread of its own while more of it arrives, so that hashing a
// few hundred MiB overlaps with receiving them. The bytes must stay where they are until
// detach() or finish(); after detach() the owner goes on hashing chunks itself through update().
class BackgroundHasher {
public:
    explicit BackgroundHasher(const uint8_t* content);
    ~BackgroundHasher();
    BackgroundHasher(const BackgroundHasher&) = delete;
    BackgroundHasher& operator=(const BackgroundHasher&) = delete;

    // The content's first `length` bytes are written and may be hashed.
    void publish(size_t length);
    // Hashes what was published, stops the thread and lets the bytes move.
    void detach();
    bool detached() const { return m_detached; }
    // For chunks that come after detach().
    void update(std::span<const uint8_t> chunk);
    Blake2bDigest finish();

private:
    void run();

    ContentHasher m_hasher;
    const uint8_t* m_content;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_published = 0;
    bool m_stopping = false;
    std::optional<Thread> m_thread;  // empty once detached, or when no thread could start
    bool m_detached = false;
    size_t m_hashed = 0;             // touched by the thread while it runs, then by the owner
};

}  // namespace velko::updater
