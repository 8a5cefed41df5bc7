#include "base/z85.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/panic.h"

namespace velko {
namespace {

std::vector<uint8_t> from_hex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

nlohmann::json load_vectors() {
    std::ifstream file(VELKO_TESTDATA_DIR "/z85/z85-vectors.json");
    return nlohmann::json::parse(file);
}

TEST(Z85Test, EncodesAndDecodesThePublishedVectors) {
    const nlohmann::json vectors = load_vectors();
    ASSERT_GE(vectors["vectors"].size(), 3u);
    for (const auto& vector : vectors["vectors"]) {
        const std::vector<uint8_t> bytes = from_hex(vector["hex"]);
        const std::string text = vector["z85"];
        EXPECT_EQ(z85_encode(bytes), text) << vector["description"];
        const Result<std::vector<uint8_t>> decoded = z85_decode(text);
        ASSERT_TRUE(decoded.ok()) << decoded.error().message;
        EXPECT_EQ(*decoded, bytes) << vector["description"];
    }
}

TEST(Z85Test, RefusesThePublishedInvalidInputs) {
    const nlohmann::json vectors = load_vectors();
    for (const auto& invalid : vectors["invalid"]) {
        if (invalid.contains("hex")) {
            EXPECT_THROW(z85_encode(from_hex(invalid["hex"])), Panic) << invalid["description"];
        } else {
            EXPECT_FALSE(z85_decode(invalid["z85"].get<std::string>()).ok())
                << invalid["description"];
        }
    }
}

TEST(Z85Test, KeepsTheFullThirtyTwoBitRangeAndNoMore) {
    EXPECT_EQ(z85_encode(std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}), "%nSc0");
    EXPECT_EQ(z85_encode(std::vector<uint8_t>{0, 0, 0, 0}), "00000");
    const auto largest = z85_decode("%nSc0");
    ASSERT_TRUE(largest.ok());
    EXPECT_EQ(*largest, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    const auto too_large = z85_decode("00000%nSc1");
    ASSERT_FALSE(too_large.ok());
    EXPECT_NE(too_large.error().message.find("offset 5"), std::string::npos)
        << too_large.error().message;
}

TEST(Z85Test, RefusesEveryCharacterOutsideTheAlphabet) {
    for (const char c : std::string(" \"'\\,;_`~|\x7f\x80") + '\0') {
        std::string text = "Hello";
        text[2] = c;
        EXPECT_FALSE(z85_decode(text).ok()) << int(c);
    }
}

TEST(Z85Test, RefusesLengthsThatAreNotWholeGroups) {
    for (const char* text : {"H", "Hell", "HelloW", "HelloWorl"})
        EXPECT_FALSE(z85_decode(text).ok()) << text;
    for (std::size_t size : {1u, 2u, 3u, 5u, 15u}) {
        EXPECT_THROW(z85_encode(std::vector<uint8_t>(size)), Panic) << size;
    }
}

TEST(Z85Test, SixteenBytesBecomeTwentyCharactersAndBack) {
    std::vector<uint8_t> key(16);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::string text = z85_encode(key);
    EXPECT_EQ(text.size(), 20u);
    const auto back = z85_decode(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, key);
}

}  // namespace
}  // namespace velko
