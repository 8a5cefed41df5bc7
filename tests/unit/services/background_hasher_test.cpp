#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "services/updater/background_hasher.h"

namespace velko::updater {
namespace {

std::string content_of(size_t length) {
    std::string content(length, '\0');
    for (size_t i = 0; i < length; ++i) content[i] = static_cast<char>(i * 13 + (i >> 11));
    return content;
}

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(BackgroundHasher, GivesTheDigestOfTheWholeContent) {
    const std::string content = content_of(3'000'000);
    const Blake2bDigest whole = blake2b_512(bytes_of(content));
    for (size_t step : {size_t{1000}, size_t{65536}, size_t{1'000'000}, content.size()}) {
        BackgroundHasher hasher(bytes_of(content).data());
        for (size_t end = step; ; end += step) {
            hasher.publish(std::min(end, content.size()));
            if (end >= content.size()) break;
        }
        EXPECT_EQ(hasher.finish(), whole) << step;
    }
}

TEST(BackgroundHasher, ChunksAfterDetachContinueTheSameDigest) {
    // As when a body outgrows its announced length and the buffer has to move.
    const std::string content = content_of(500'000);
    const Blake2bDigest whole = blake2b_512(bytes_of(content));
    BackgroundHasher hasher(bytes_of(content).data());
    hasher.publish(100'000);
    hasher.publish(300'000);
    hasher.detach();
    EXPECT_TRUE(hasher.detached());
    hasher.update(bytes_of(std::string_view(content).substr(300'000, 150'000)));
    hasher.update(bytes_of(std::string_view(content).substr(450'000)));
    EXPECT_EQ(hasher.finish(), whole);
}

TEST(BackgroundHasher, WithoutAThreadTheOwnerHashesTheSame) {
    const std::string content = content_of(200'000);
    set_thread_start_failure_for_testing(EAGAIN);
    BackgroundHasher hasher(bytes_of(content).data());
    set_thread_start_failure_for_testing(std::nullopt);
    hasher.publish(50'000);
    hasher.publish(200'000);
    EXPECT_EQ(hasher.finish(), blake2b_512(bytes_of(content)));
}

TEST(BackgroundHasher, NothingPublished) {
    BackgroundHasher hasher(nullptr);
    EXPECT_EQ(hasher.finish(), blake2b_512({}));
}

}  // namespace
}  // namespace velko::updater
