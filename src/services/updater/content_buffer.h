#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/result.h"

namespace velko::updater {

// Whether reserved memory is committed page by page as it is first written, at once, or on a
// thread of its own from the start onwards while the bytes are written (AheadOfWrites: the first
// bytes need not wait until the whole buffer is in memory, and the rest is committed beside
// them; pages the writes reach first are faulted in by the writes).
enum class Commit { AsWritten, AtOnce, AheadOfWrites };

// The bytes of a downloaded installer, held whole in memory. The memory comes straight from the
// kernel: a buffer reserved from the announced length can be committed in one call instead of
// a page fault per page as the bytes arrive, and growing without a known length moves pages
// instead of copying them.
class ContentBuffer {
public:
    ContentBuffer() noexcept;
    explicit ContentBuffer(std::span<const uint8_t> bytes);
    ~ContentBuffer();
    ContentBuffer(const ContentBuffer& other);
    ContentBuffer& operator=(const ContentBuffer& other);
    ContentBuffer(ContentBuffer&& other) noexcept;
    ContentBuffer& operator=(ContentBuffer&& other) noexcept;

    // Makes room for `capacity` bytes in all; a hint, so false (no memory) changes nothing.
    // Commit::AtOnce commits fresh memory before it returns, Commit::AheadOfWrites starts its
    // commit (growing what is there does neither). Where the kernel cannot commit memory in use
    // without changing it, AheadOfWrites commits at once.
    bool reserve(size_t capacity, Commit commit = Commit::AsWritten);
    // Fails only when no memory is left for the chunk.
    Status append(std::span<const uint8_t> chunk);

    const uint8_t* data() const { return m_data; }
    uint8_t* data() { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    size_t capacity() const { return m_capacity; }
    std::span<const uint8_t> bytes() const { return {m_data, m_size}; }

    bool operator==(const ContentBuffer& other) const;

private:
    class Committer;

    void release() noexcept;
    void stop_committing() noexcept;

    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    size_t m_mapped = 0;  // the length of the mapping, which may exceed the capacity
    // Stopped before the mapping moves or goes.
    std::unique_ptr<Committer> m_committer;
};

}  // namespace velko::updater
