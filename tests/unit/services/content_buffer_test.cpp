#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "services/updater/content_buffer.h"

namespace velko::updater {
namespace {

std::vector<uint8_t> pattern(size_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 12));
    return bytes;
}

TEST(ContentBuffer, AppendsChunksOfEverySizeAcrossGrowth) {
    // Growth runs through small mappings, the move to huge-page ones and moves by mremap.
    std::vector<uint8_t> expected;
    ContentBuffer buffer;
    size_t sizes[] = {1, 4095, 4097, 100'000, 2 * 1024 * 1024 - 3, 5 * 1024 * 1024, 17, 3 * 1024 * 1024};
    uint8_t seed = 0;
    for (size_t size : sizes) {
        std::vector<uint8_t> chunk = pattern(size, seed++);
        ASSERT_TRUE(buffer.append(chunk));
        expected.insert(expected.end(), chunk.begin(), chunk.end());
        ASSERT_EQ(buffer.size(), expected.size());
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.data()));
}

TEST(ContentBuffer, ReserveKeepsTheContent) {
    ContentBuffer buffer;
    std::vector<uint8_t> first = pattern(3000, 7);
    ASSERT_TRUE(buffer.append(first));
    ASSERT_TRUE(buffer.reserve(9 * 1024 * 1024));
    EXPECT_GE(buffer.capacity(), 9u * 1024 * 1024);
    EXPECT_EQ(buffer.size(), 3000u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), buffer.data()));
}

TEST(ContentBuffer, AnImpossibleReservationChangesNothing) {
    ContentBuffer buffer(pattern(10, 1));
    EXPECT_FALSE(buffer.reserve(SIZE_MAX - 5));
    EXPECT_EQ(buffer.size(), 10u);
    EXPECT_TRUE(buffer.append(pattern(10, 2)));
}

// How many of the pages reserved for the buffer are in memory.
size_t resident_pages(const ContentBuffer& buffer) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in_memory(buffer.capacity() / page);
    if (mincore(const_cast<uint8_t*>(buffer.data()), in_memory.size() * page, in_memory.data()) != 0) {
        ADD_FAILURE() << "mincore failed";
        return 0;
    }
    return static_cast<size_t>(std::count_if(in_memory.begin(), in_memory.end(), [](unsigned char v) { return v & 1; }));
}

TEST(ContentBuffer, AReservationCommittedAtOnceIsInMemoryBeforeAByteIsWritten) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (size_t length : {size_t{100'000}, size_t{9 * 1024 * 1024}}) {
        ContentBuffer lazy;
        ASSERT_TRUE(lazy.reserve(length));
        EXPECT_EQ(resident_pages(lazy), 0u) << length;
        ContentBuffer committed;
        ASSERT_TRUE(committed.reserve(length, Commit::AtOnce));
        ASSERT_GE(committed.capacity(), length);
        EXPECT_EQ(resident_pages(committed), committed.capacity() / page) << length;
        std::vector<uint8_t> bytes = pattern(length, 5);
        ASSERT_TRUE(committed.append(bytes));
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), committed.data()));
    }
}

TEST(ContentBuffer, WritesWhileTheReservationIsCommittedAheadOfThemKeepTheirBytes) {
    // Written at once, while the committing thread has only begun; then moved, grown past the
    // reservation (the pages move) and dropped while it may still run.
    const size_t length = 48 * 1024 * 1024;
    std::vector<uint8_t> bytes = pattern(length, 9);
    ContentBuffer buffer;
    ASSERT_TRUE(buffer.reserve(length, Commit::AheadOfWrites));
    ASSERT_GE(buffer.capacity(), length);
    for (size_t at = 0; at < length; at += 1 << 20) {
        ASSERT_TRUE(buffer.append(std::span<const uint8_t>(bytes).subspan(at, 1 << 20)));
    }
    ContentBuffer moved = std::move(buffer);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), moved.data()));
    std::vector<uint8_t> more = pattern(moved.capacity() - moved.size() + 1, 4);
    ASSERT_TRUE(moved.append(more));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), moved.data()));
    EXPECT_TRUE(std::equal(more.begin(), more.end(), moved.data() + length));

    ContentBuffer dropped;
    ASSERT_TRUE(dropped.reserve(length, Commit::AheadOfWrites));
    ASSERT_TRUE(dropped.append(std::span<const uint8_t>(bytes).first(1000)));
}

TEST(ContentBuffer, CopiesAreIndependentAndMovesEmptyTheSource) {
    ContentBuffer original(pattern(5000, 3));
    ContentBuffer copy = original;
    EXPECT_EQ(copy, original);
    ASSERT_TRUE(copy.append(pattern(1, 9)));
    EXPECT_FALSE(copy == original);
    EXPECT_EQ(original.size(), 5000u);

    ContentBuffer moved = std::move(copy);
    EXPECT_EQ(moved.size(), 5001u);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from buffer is empty
    copy = moved;
    EXPECT_EQ(copy, moved);
}

}  // namespace
}  // namespace velko::updater
