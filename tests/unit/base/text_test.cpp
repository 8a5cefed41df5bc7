#include "base/text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/unicode_tables.h"

namespace velko {
namespace {

using namespace std::string_literals;

struct QuoteCase {
    std::string input;
    std::string expected;
};

void PrintTo(const QuoteCase& c, std::ostream* out) { *out << quote_text(c.input); }

class QuoteTextTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTextTest, WritesTheLiteral) {
    EXPECT_EQ(quote_text(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    ShortEscapesAndPlainText, QuoteTextTest,
    ::testing::Values(QuoteCase{"", R"("")"}, QuoteCase{"0.1.28", R"("0.1.28")"},
                      QuoteCase{R"(a\b)", R"("a\\b")"}, QuoteCase{R"(say "hi")", R"("say \"hi\"")"},
                      QuoteCase{"it's", R"("it's")"}, QuoteCase{"a\tb\nc\rd", R"("a\tb\nc\rd")"},
                      QuoteCase{"a\0b"s, R"("a\0b")"}, QuoteCase{"</script>", R"("</script>")"}));

INSTANTIATE_TEST_SUITE_P(
    PrintableOutsideAscii, QuoteTextTest,
    ::testing::Values(QuoteCase{"caf\u00e9", "\"caf\u00e9\""},
                      QuoteCase{"\u65e5\u672c", "\"\u65e5\u672c\""},
                      QuoteCase{"\U0001F600", "\"\U0001F600\""},
                      // A spacing mark is printable; only grapheme-extending marks are escaped.
                      QuoteCase{"\u0915\u0903", "\"\u0915\u0903\""},
                      QuoteCase{"\uFFFD", "\"\uFFFD\""}));

INSTANTIATE_TEST_SUITE_P(
    HexEscapes, QuoteTextTest,
    ::testing::Values(QuoteCase{"\x1b[0m", R"("\u{1b}[0m")"}, QuoteCase{"\x01", R"("\u{1}")"},
                      QuoteCase{"\x7f", R"("\u{7f}")"}, QuoteCase{"\u0085", R"("\u{85}")"},
                      QuoteCase{"\u00ad", R"("\u{ad}")"}, QuoteCase{"a\u200bb", R"("a\u{200b}b")"},
                      QuoteCase{"\ufeff", R"("\u{feff}")"},
                      QuoteCase{"\u2028\u2029", R"("\u{2028}\u{2029}")"},
                      QuoteCase{"a b\u00a0c", R"("a b\u{a0}c")"},
                      QuoteCase{"\u3000", R"("\u{3000}")"}, QuoteCase{"\ue000", R"("\u{e000}")"},
                      QuoteCase{"\U0010FFFD", R"("\u{10fffd}")"},
                      QuoteCase{"\u0378", R"("\u{378}")"}, QuoteCase{"\uffff", R"("\u{ffff}")"},
                      QuoteCase{"e\u0301", R"("e\u{301}")"}, QuoteCase{"\u200d", R"("\u{200d}")"},
                      QuoteCase{"\u2764\ufe0f", "\"\u2764\\u{fe0f}\""},
                      // A spacing mark that still extends its grapheme (Other_Grapheme_Extend).
                      QuoteCase{"\u09be", R"("\u{9be}")"}, QuoteCase{"\u20dd", R"("\u{20dd}")"}));

INSTANTIATE_TEST_SUITE_P(
    InvalidUtf8BecomesReplacementCharacters, QuoteTextTest,
    ::testing::Values(QuoteCase{"\xff", "\"\uFFFD\""}, QuoteCase{"a\xc3", "\"a\uFFFD\""},
                      QuoteCase{"\xe2\x82", "\"\uFFFD\""},
                      QuoteCase{"\xf0\x9f\x98x", "\"\uFFFDx\""},
                      QuoteCase{"\xed\xa0\x80", "\"\uFFFD\uFFFD\uFFFD\""},
                      QuoteCase{"\xc0\xaf", "\"\uFFFD\uFFFD\""},
                      QuoteCase{"\xf4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},
                      QuoteCase{"\x80\"", "\"\uFFFD\\\"\""}));

TEST(UnicodeTablesTest, RangesAreSortedDisjointAndWithinUnicode) {
    const auto ranges = unicode::quote_escaped_ranges();
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges.front().first, 0u);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_LE(ranges[i].first, ranges[i].last) << i;
        EXPECT_LE(ranges[i].last, 0x10FFFFu) << i;
        if (i > 0) {
            EXPECT_GT(ranges[i].first, ranges[i - 1].last + 1) << i;
        }
    }
}

struct FormatCase {
    double value;
    std::string expected;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.expected; }

class FormatFloatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatFloatTest, WritesShortestPositionalDigits) {
    EXPECT_EQ(format_float(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FormatFloatTest,
    ::testing::Values(
        FormatCase{1.0, "1"}, FormatCase{0.07, "0.07"}, FormatCase{0.5, "0.5"},
        FormatCase{1.1 + 0.1, "1.2000000000000002"}, FormatCase{0.1 + 0.2, "0.30000000000000004"},
        FormatCase{1e21, "1000000000000000000000"}, FormatCase{1e-7, "0.0000001"},
        FormatCase{0.0, "0"}, FormatCase{-0.0, "-0"}, FormatCase{-1.5, "-1.5"},
        FormatCase{2.0, "2"}, FormatCase{100.0, "100"}, FormatCase{123.456, "123.456"},
        FormatCase{0.99, "0.99"}, FormatCase{1.1, "1.1"}, FormatCase{-0.001, "-0.001"},
        FormatCase{9007199254740993.0, "9007199254740992"},
        FormatCase{std::numeric_limits<double>::denorm_min(), "0." + std::string(323, '0') + "5"},
        FormatCase{std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
        FormatCase{std::numeric_limits<double>::quiet_NaN(), "NaN"},
        FormatCase{-std::numeric_limits<double>::quiet_NaN(), "NaN"},
        FormatCase{std::numeric_limits<double>::infinity(), "inf"},
        FormatCase{-std::numeric_limits<double>::infinity(), "-inf"}));

TEST(FormatFloatTest, ReadsBackAsTheSameFloat) {
    // Bit patterns from a fixed linear congruential sequence reach every exponent and digit count.
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const double value = std::bit_cast<double>(state);
        if (!std::isfinite(value)) continue;
        const std::string text = format_float(value);
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        const Result<double> back = parse_float(text);
        ASSERT_TRUE(back.ok()) << text;
        ASSERT_EQ(std::bit_cast<uint64_t>(*back), state) << text;
    }
}

TEST(FormatFloatTest, HundredthsAreWrittenPlainly) {
    for (int i = 1; i < 100; ++i) {
        const std::string expected = i < 10        ? "0.0" + std::to_string(i)
                                     : i % 10 == 0 ? "0." + std::to_string(i / 10)
                                                   : "0." + std::to_string(i);
        EXPECT_EQ(format_float(i / 100.0), expected);
    }
}

struct ParseCase {
    std::string text;
    double expected;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << quote_text(c.text); }

class ParseFloatTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseFloatTest, ReadsTheCorrectlyRoundedValue) {
    const Result<double> value = parse_float(GetParam().text);
    ASSERT_TRUE(value.ok()) << value.error().message;
    EXPECT_EQ(std::bit_cast<uint64_t>(*value), std::bit_cast<uint64_t>(GetParam().expected));
}

constexpr double INF = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Accepted, ParseFloatTest,
    ::testing::Values(
        ParseCase{"1", 1.0}, ParseCase{"0.5", 0.5}, ParseCase{".5", 0.5}, ParseCase{"5.", 5.0},
        ParseCase{"1e3", 1000.0}, ParseCase{"1E3", 1000.0}, ParseCase{"1e+2", 100.0},
        ParseCase{"1e-2", 0.01}, ParseCase{"+1.5", 1.5}, ParseCase{"-2", -2.0},
        ParseCase{"-0", -0.0}, ParseCase{"00012", 12.0}, ParseCase{"1.2000000000000002", 1.1 + 0.1},
        ParseCase{"9007199254740993", 9007199254740992.0},
        ParseCase{"2.2250738585072011e-308", 2.2250738585072011e-308},
        ParseCase{"4.9e-324", std::numeric_limits<double>::denorm_min()},
        ParseCase{"0.000000000000000000000000000000000000001e39", 1.0}, ParseCase{"1e400", INF},
        ParseCase{"-1e400", -INF}, ParseCase{"1e-400", 0.0}, ParseCase{"-1e-400", -0.0},
        ParseCase{"0.001e99999999999999999999", INF}, ParseCase{"1000e-99999999999999999999", 0.0},
        ParseCase{"0e999999999999", 0.0}, ParseCase{"inf", INF}, ParseCase{"INF", INF},
        ParseCase{"Infinity", INF}, ParseCase{"-infinity", -INF}, ParseCase{"+inf", INF}));

TEST(ParseFloatTest, ReadsNotANumberInAnyCase) {
    for (const char* text : {"nan", "NaN", "NAN", "+nan", "-nan"}) {
        const Result<double> value = parse_float(text);
        ASSERT_TRUE(value.ok()) << text;
        EXPECT_TRUE(std::isnan(*value)) << text;
    }
}

TEST(ParseFloatTest, RefusesWhatIsNotADecimalNumber) {
    const std::vector<std::string> refused = {
        "",    ".",   "e5",    "0x10",  " 1",  "1 ",      "\t1",       "+",    "-",
        "1e",  "1e+", "1.2.3", "1..2",  ".e1", "infinit", "infinityx", "inf ", "nan(1)",
        "--1", "+-1", "1,5",   "1_000", "1f",  "0x1p3",   "\u0661",    "1\0"s};
    for (const std::string& text : refused) {
        const Result<double> value = parse_float(text);
        EXPECT_FALSE(value.ok()) << quote_text(text);
        if (!value.ok()) {
            EXPECT_NE(value.error().message.find("not a decimal number"), std::string::npos);
        }
    }
}

struct TrimCase {
    std::string input;
    std::string expected;
};

void PrintTo(const TrimCase& c, std::ostream* out) { *out << quote_text(c.input); }

class TrimTextTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTextTest, RemovesOuterWhiteSpaceOnly) {
    EXPECT_EQ(trim_text(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTextTest,
    ::testing::Values(TrimCase{"", ""}, TrimCase{"1.5", "1.5"}, TrimCase{"  a b  ", "a b"},
                      TrimCase{"\t\n\v\f\r1\r\n", "1"}, TrimCase{" \u00a0\u3000 ", ""},
                      TrimCase{"\u0085\u1680x\u2028\u2029", "x"},
                      TrimCase{"\u2000\u200ax\u202f\u205f", "x"},
                      TrimCase{"\u200bx\ufeff", "\u200bx\ufeff"}, TrimCase{"\xff \n", "\xff"},
                      TrimCase{"a\x80", "a\x80"}, TrimCase{" \xe2\x80", "\xe2\x80"},
                      TrimCase{"\xe3\x80\x80\xe3\x80\x80", ""}));

TEST(IsValidUtf8Test, AcceptsWellFormedText) {
    for (const std::string& text : {""s, "abc"s, "a\0b"s, "\u00e9"s, "\uffff"s, "\U0010FFFF"s,
                                    "\xf4\x8f\xbf\xbf"s, "\xed\x9f\xbf"s, "\xee\x80\x80"s}) {
        EXPECT_TRUE(is_valid_utf8(text)) << quote_text(text);
    }
}

TEST(IsValidUtf8Test, RefusesIllFormedText) {
    for (const std::string text :
         {"\x80", "\xbf", "\xc0\x80", "\xc1\xbf", "\xe0\x9f\xbf", "\xed\xa0\x80", "\xed\xbf\xbf",
          "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xfe", "\xff", "\xe2\x82",
          "\xc3(", "abc\xc3", "\xf0\x9f\x98"}) {
        EXPECT_FALSE(is_valid_utf8(text)) << quote_text(text);
    }
}

}  // namespace
}  // namespace velko
