#include "services/updater/content_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "base/threads.h"

namespace velko::updater {
namespace {

constexpr size_t HUGE_PAGE = 2 * 1024 * 1024;

size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

size_t round_up(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

// A fresh anonymous mapping of at least `length` bytes. Mappings of a huge page or more start on
// a huge-page boundary, so that a kernel set to back all memory with huge pages can do so. They
// do not ask for huge pages (MADV_HUGEPAGE): on the virtual machines measured, a huge page that
// the kernel had left idle costs about 2.5 ms per MiB on its first touch, four times what small
// pages cost, and a download touches its buffer exactly once.
void* map_fresh(size_t length, size_t& mapped) {
    if (length < HUGE_PAGE) {
        mapped = round_up(length, page_size());
        void* at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return at == MAP_FAILED ? nullptr : at;
    }
    size_t wanted = round_up(length, HUGE_PAGE);
    if (wanted < length) return nullptr;  // overflow
    size_t over = wanted + HUGE_PAGE;
    void* raw = mmap(nullptr, over, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = round_up(start, HUGE_PAGE);
    if (aligned > start) munmap(raw, aligned - start);
    size_t tail = over - (aligned - start) - wanted;
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + wanted), tail);
    mapped = wanted;
    return reinterpret_cast<void*>(aligned);
}

// Commits a fresh mapping's pages in one call, which costs a small part of what a page fault per
// page does. Kernels before 5.14 know no MADV_POPULATE_WRITE; there the range is mapped again in
// place with MAP_POPULATE, which does the same. False when the memory cannot be had.
bool commit_now(void* at, size_t length) {
    if (madvise(at, length, MADV_POPULATE_WRITE) == 0) return true;
    if (errno != EINVAL) return false;
    void* again = mmap(at, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_POPULATE,
                       -1, 0);
    return again != MAP_FAILED;
}

// The slice a committing thread commits in one call: small enough that the first bytes of a
// download are soon in committed memory, large enough that the calls cost little.
constexpr size_t COMMIT_SLICE = 4 * 1024 * 1024;

}  // namespace

// Commits a fresh mapping slice by slice from its start on a thread of its own. MADV_POPULATE_WRITE
// leaves pages that are already there as they are, so the buffer's owner may write into the
// mapping meanwhile; only moving or unmapping it must wait for stop().
class ContentBuffer::Committer {
public:
    // Nothing when no thread can be started; the writes then fault the pages in themselves.
    static std::unique_ptr<Committer> start(uint8_t* at, size_t length) {
        auto committer = std::unique_ptr<Committer>(new Committer());
        Committer* self = committer.get();
        Result<Thread> thread = start_thread("installer commit", 64 * 1024, [self, at, length] {
            for (size_t done = 0; done < length && !self->m_stopping.load(std::memory_order_relaxed);) {
                size_t slice = std::min(COMMIT_SLICE, length - done);
                // A failure (no memory now) leaves the rest to the writes, which fail alike.
                if (madvise(at + done, slice, MADV_POPULATE_WRITE) != 0) return;
                done += slice;
            }
        });
        if (!thread) return nullptr;
        committer->m_thread = std::move(thread).value();
        return committer;
    }

    ~Committer() { stop(); }

    void stop() noexcept {
        m_stopping.store(true, std::memory_order_relaxed);
        if (m_thread) m_thread->join();
        m_thread.reset();
    }

private:
    Committer() = default;

    std::atomic<bool> m_stopping{false};
    std::optional<Thread> m_thread;
};

ContentBuffer::ContentBuffer() noexcept = default;

ContentBuffer::ContentBuffer(std::span<const uint8_t> bytes) {
    if (!append(bytes)) throw std::bad_alloc();
}

ContentBuffer::~ContentBuffer() { release(); }

ContentBuffer::ContentBuffer(const ContentBuffer& other) {
    if (!append(other.bytes())) throw std::bad_alloc();
}

ContentBuffer& ContentBuffer::operator=(const ContentBuffer& other) {
    if (this != &other) *this = ContentBuffer(other);
    return *this;
}

ContentBuffer::ContentBuffer(ContentBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)),
      m_mapped(std::exchange(other.m_mapped, 0)),
      m_committer(std::move(other.m_committer)) {}

ContentBuffer& ContentBuffer::operator=(ContentBuffer&& other) noexcept {
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_mapped = std::exchange(other.m_mapped, 0);
        m_committer = std::move(other.m_committer);
    }
    return *this;
}

void ContentBuffer::stop_committing() noexcept {
    if (m_committer) m_committer->stop();
    m_committer.reset();
}

void ContentBuffer::release() noexcept {
    stop_committing();
    if (m_data) munmap(m_data, m_mapped);
    m_data = nullptr;
    m_size = m_capacity = m_mapped = 0;
}

bool ContentBuffer::reserve(size_t capacity, Commit commit) {
    if (capacity <= m_capacity) return true;
    if (m_data && m_capacity >= HUGE_PAGE) {
        // Moving the pages keeps what is there without copying it.
        size_t wanted = round_up(capacity, HUGE_PAGE);
        if (wanted < capacity) return false;
        stop_committing();
        void* moved = mremap(m_data, m_mapped, wanted, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) return false;
        m_data = static_cast<uint8_t*>(moved);
        m_capacity = m_mapped = wanted;
        return true;
    }
    size_t mapped = 0;
    void* fresh = map_fresh(capacity, mapped);
    if (!fresh) return false;
    // Committing ahead of the writes needs a kernel that commits memory in place (5.14 and
    // later); elsewhere the memory is committed at once.
    const bool ahead = commit == Commit::AheadOfWrites && madvise(fresh, std::min(mapped, COMMIT_SLICE),
                                                                  MADV_POPULATE_WRITE) == 0;
    if ((commit == Commit::AtOnce || (commit == Commit::AheadOfWrites && !ahead)) && !commit_now(fresh, mapped)) {
        munmap(fresh, mapped);
        return false;
    }
    if (m_size > 0) std::memcpy(fresh, m_data, m_size);
    size_t size = m_size;
    release();
    m_data = static_cast<uint8_t*>(fresh);
    m_size = size;
    m_capacity = m_mapped = mapped;
    if (ahead && mapped > COMMIT_SLICE) {
        m_committer = Committer::start(m_data + COMMIT_SLICE, mapped - COMMIT_SLICE);
    }
    return true;
}

Status ContentBuffer::append(std::span<const uint8_t> chunk) {
    if (chunk.empty()) return Ok{};
    if (chunk.size() > SIZE_MAX - m_size) return make_error("the installer does not fit in memory");
    size_t needed = m_size + chunk.size();
    if (needed > m_capacity) {
        size_t grown = std::max(needed, m_capacity > SIZE_MAX / 2 ? needed : m_capacity * 2);
        if (!reserve(grown) && !reserve(needed)) return make_error("out of memory for the installer");
    }
    std::memcpy(m_data + m_size, chunk.data(), chunk.size());
    m_size = needed;
    return Ok{};
}

bool ContentBuffer::operator==(const ContentBuffer& other) const {
    return m_size == other.m_size && (m_size == 0 || std::memcmp(m_data, other.m_data, m_size) == 0);
}

}  // namespace velko::updater
