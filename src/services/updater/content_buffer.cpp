#include "services/updater/content_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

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

}  // namespace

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
      m_mapped(std::exchange(other.m_mapped, 0)) {}

ContentBuffer& ContentBuffer::operator=(ContentBuffer&& other) noexcept {
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_mapped = std::exchange(other.m_mapped, 0);
    }
    return *this;
}

void ContentBuffer::release() noexcept {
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
        void* moved = mremap(m_data, m_mapped, wanted, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) return false;
        m_data = static_cast<uint8_t*>(moved);
        m_capacity = m_mapped = wanted;
        return true;
    }
    size_t mapped = 0;
    void* fresh = map_fresh(capacity, mapped);
    if (!fresh) return false;
    if (commit == Commit::AtOnce && !commit_now(fresh, mapped)) {
        munmap(fresh, mapped);
        return false;
    }
    if (m_size > 0) std::memcpy(fresh, m_data, m_size);
    size_t size = m_size;
    release();
    m_data = static_cast<uint8_t*>(fresh);
    m_size = size;
    m_capacity = m_mapped = mapped;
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
