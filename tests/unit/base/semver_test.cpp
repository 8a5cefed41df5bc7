#include "base/semver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace velko {
namespace {

nlohmann::json load_corpus() {
    std::ifstream file(VELKO_TESTDATA_DIR "/semver/semver-2.0.0-corpus.json");
    return nlohmann::json::parse(file);
}

Version version(const std::string& text) {
    Result<Version> parsed = parse_version(text);
    if (!parsed.ok()) ADD_FAILURE() << parsed.error().message;
    return parsed.ok() ? *parsed : Version{};
}

// Version keeps major, minor and patch in 64 bits, so the corpus entry whose numbers exceed that
// is refused, with a message that says why.
const std::set<std::string> BEYOND_64_BITS = {
    "99999999999999999999999.999999999999999999.99999999999999999"};

TEST(SemverCorpusTest, AcceptsEveryValidVersionAndWritesItBackUnchanged) {
    const nlohmann::json corpus = load_corpus();
    std::vector<std::string> texts = corpus["valid"];
    for (const auto& text : corpus["spec_examples_valid"]) texts.push_back(text);
    ASSERT_GT(texts.size(), 30u);
    for (const std::string& text : texts) {
        const Result<Version> parsed = parse_version(text);
        if (BEYOND_64_BITS.contains(text)) {
            ASSERT_FALSE(parsed.ok()) << text;
            EXPECT_NE(parsed.error().message.find("64 bits"), std::string::npos)
                << parsed.error().message;
            continue;
        }
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        EXPECT_EQ(format_version(*parsed), text);
    }
}

TEST(SemverCorpusTest, RefusesEveryInvalidVersion) {
    const nlohmann::json corpus = load_corpus();
    ASSERT_GT(corpus["invalid"].size(), 30u);
    for (const std::string text : corpus["invalid"]) {
        const Result<Version> parsed = parse_version(text);
        EXPECT_FALSE(parsed.ok()) << text;
        if (!parsed.ok()) {
            EXPECT_NE(parsed.error().message.find("is not a semantic version"), std::string::npos);
        }
    }
}

TEST(SemverCorpusTest, OrdersEachPrecedenceChain) {
    const nlohmann::json corpus = load_corpus();
    for (const auto& chain : corpus["precedence_chains"]) {
        for (std::size_t i = 0; i < chain.size(); ++i) {
            for (std::size_t j = i + 1; j < chain.size(); ++j) {
                const Version lesser = version(chain[i]);
                const Version greater = version(chain[j]);
                EXPECT_TRUE(compare_precedence(lesser, greater) < 0) << chain[i] << " " << chain[j];
                EXPECT_TRUE(greater > lesser) << chain[i] << " " << chain[j];
            }
        }
    }
}

TEST(SemverCorpusTest, OrdersEachStrictPair) {
    const nlohmann::json corpus = load_corpus();
    ASSERT_GT(corpus["precedence_pairs"].size(), 20u);
    for (const auto& pair : corpus["precedence_pairs"]) {
        const Version lesser = version(pair["lesser"]);
        const Version greater = version(pair["greater"]);
        EXPECT_TRUE(compare_precedence(lesser, greater) < 0)
            << pair["lesser"] << " " << pair["greater"];
        EXPECT_TRUE(compare_precedence(greater, lesser) > 0)
            << pair["lesser"] << " " << pair["greater"];
        EXPECT_TRUE(lesser < greater) << pair["lesser"] << " " << pair["greater"];
        EXPECT_FALSE(lesser == greater);
    }
}

TEST(SemverCorpusTest, BuildMetadataLeavesPrecedenceEqualButBreaksTheTie) {
    const nlohmann::json corpus = load_corpus();
    for (const auto& pair : corpus["equal_precedence_build_metadata"]) {
        const Version with_build = version(pair[0]);
        const Version without_build = version(pair[1]);
        EXPECT_TRUE(compare_precedence(with_build, without_build) == 0) << pair;
        EXPECT_TRUE(without_build < with_build) << pair;
        EXPECT_NE(with_build, without_build);
    }
}

struct OrderCase {
    std::string lesser;
    std::string greater;
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.lesser << " < " << c.greater; }

class VersionOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(VersionOrderTest, LesserComesFirst) {
    const Version lesser = version(GetParam().lesser);
    const Version greater = version(GetParam().greater);
    EXPECT_TRUE(lesser < greater);
    EXPECT_TRUE(greater > lesser);
    EXPECT_TRUE((lesser <=> lesser) == 0);
}

INSTANTIATE_TEST_SUITE_P(
    BuildMetadataTieBreak, VersionOrderTest,
    ::testing::Values(OrderCase{"1.0.0+1", "1.0.0+2"}, OrderCase{"1.0.0+2", "1.0.0+10"},
                      OrderCase{"1.0.0+1", "1.0.0+a"}, OrderCase{"1.0.0+a", "1.0.0+b"},
                      OrderCase{"1.0.0+B", "1.0.0+a"}, OrderCase{"1.0.0+a", "1.0.0+a.1"},
                      OrderCase{"1.0.0+a.2", "1.0.0+a.10"}, OrderCase{"1.0.0", "1.0.0+0"},
                      OrderCase{"1.0.0+01", "1.0.0+1"}, OrderCase{"1.0.0+002", "1.0.0+3"},
                      OrderCase{"1.0.0-rc.1+9", "1.0.0-rc.2+1"}, OrderCase{"1.0.0-rc+9", "1.0.0"},
                      OrderCase{"1.0.0+99999999999999999999998", "1.0.0+99999999999999999999999"}));

INSTANTIATE_TEST_SUITE_P(
    PrecedenceBeyondTheCorpus, VersionOrderTest,
    ::testing::Values(OrderCase{"0.1.28", "0.1.29"}, OrderCase{"0.1.28", "0.2.0"},
                      OrderCase{"0.9.0", "0.10.0"}, OrderCase{"1.0.0-2", "1.0.0-10"},
                      OrderCase{"1.0.0-18446744073709551615", "1.0.0-18446744073709551616"},
                      OrderCase{"1.0.0-2", "1.0.0-99999999999999999999999"},
                      OrderCase{"1.0.0-99999999999999999999999", "1.0.0-a"},
                      OrderCase{"1.0.0-a.b", "1.0.0-a.b.0"}, OrderCase{"1.0.0--", "1.0.0-0a"},
                      OrderCase{"18446744073709551614.0.0", "18446744073709551615.0.0"}));

TEST(SemverTest, KeepsTheLargestSixtyFourBitNumbersAndRefusesLarger) {
    const Result<Version> largest = parse_version("18446744073709551615.18446744073709551615.0");
    ASSERT_TRUE(largest.ok());
    EXPECT_EQ(largest->major, UINT64_MAX);
    EXPECT_EQ(largest->minor, UINT64_MAX);
    for (const char* text :
         {"18446744073709551616.0.0", "0.18446744073709551616.0", "0.0.99999999999999999999"}) {
        EXPECT_FALSE(parse_version(text).ok()) << text;
    }
}

TEST(SemverTest, KeepsPreReleaseAndBuildAsWritten) {
    const Version parsed = version("1.2.3-beta.01a.x-y+build.007");
    EXPECT_EQ(parsed.major, 1u);
    EXPECT_EQ(parsed.minor, 2u);
    EXPECT_EQ(parsed.patch, 3u);
    EXPECT_EQ(parsed.pre, "beta.01a.x-y");
    EXPECT_EQ(parsed.build, "build.007");
    EXPECT_EQ(format_version(Version{4, 5, 6, "", "exp"}), "4.5.6+exp");
    EXPECT_EQ(format_version(Version{0, 0, 0, "rc", ""}), "0.0.0-rc");
}

TEST(SemverTest, RefusesBlanksEmptyPartsAndStrayText) {
    for (const char* text : {"", " 1.2.3", "1.2.3 ", "1.2.3\n", "v1.2.3", "1.2.3-", "1.2.3+",
                             "1.2.3-a+", "1.2.3-+b", "1.2.3-.a", "1.2.3-a.", "1.2.3+a..b", "1..2.3",
                             "1.2.3-é", "1.2.3+b_c", "1.2.3-01", "+1.2.3", "1.2.+3", "1.-2.3"}) {
        EXPECT_FALSE(parse_version(text).ok()) << text;
    }
}

TEST(SemverTest, ErrorNamesTheTextAndTheProblem) {
    const Result<Version> parsed = parse_version("1.02.3");
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message,
              R"("1.02.3" is not a semantic version: the minor version has a leading zero)");
}

struct LenientCase {
    std::string text;
    bool accepted;
    std::string canonical;
};

void PrintTo(const LenientCase& c, std::ostream* out) { *out << c.text; }

class LenientVersionTest : public ::testing::TestWithParam<LenientCase> {};

TEST_P(LenientVersionTest, DropsEveryLeadingV) {
    const Result<Version> parsed = parse_version_lenient_v(GetParam().text);
    ASSERT_EQ(parsed.ok(), GetParam().accepted) << GetParam().text;
    if (parsed.ok()) {
        EXPECT_EQ(format_version(*parsed), GetParam().canonical);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LenientVersionTest,
    ::testing::Values(LenientCase{"1.2.0", true, "1.2.0"}, LenientCase{"v1.2.0", true, "1.2.0"},
                      LenientCase{"vv1.2.0", true, "1.2.0"},
                      LenientCase{"vvv0.1.29-rc.1+b", true, "0.1.29-rc.1+b"},
                      LenientCase{"V1.2.0", false, ""}, LenientCase{"v", false, ""},
                      LenientCase{"", false, ""}, LenientCase{" v1.2.0", false, ""},
                      LenientCase{"v 1.2.0", false, ""}, LenientCase{"v1.2", false, ""},
                      LenientCase{"1.2.0v", false, ""}, LenientCase{"v01.2.0", false, ""}));

}  // namespace
}  // namespace velko
