#include "base/json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"

namespace velko {
namespace {

using namespace std::string_literals;

TEST(ParseJsonStrictTest, KeepsMembersInTheirOrder) {
    const auto parsed =
        parse_json_strict(R"( {"z": 1, "a": [true, null, {"m": "x"}], "k": -2.5} )");
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->dump(), R"({"z":1,"a":[true,null,{"m":"x"}],"k":-2.5})");
}

TEST(ParseJsonStrictTest, ReadsNumbersOfEachKind) {
    const auto parsed =
        parse_json_strict(R"([18446744073709551615, -9223372036854775808, 0.1, 1e2])");
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ((*parsed)[0].get<uint64_t>(), UINT64_MAX);
    EXPECT_EQ((*parsed)[1].get<int64_t>(), INT64_MIN);
    EXPECT_EQ((*parsed)[2].get<double>(), 0.1);
    EXPECT_EQ((*parsed)[3].get<double>(), 100.0);
}

TEST(ParseJsonStrictTest, AllowsTheSameKeyInDifferentObjects) {
    for (const char* text :
         {R"({"a": {"a": 1}})", R"([{"a": 1}, {"a": 2}])", R"({"a": 1, "b": {"a": 2}})"}) {
        const auto parsed = parse_json_strict(text);
        EXPECT_TRUE(parsed.ok()) << text << ": " << parsed.error().message;
    }
}

struct RefusedCase {
    std::string text;
    std::string problem;  // a part of the error text
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << quote_text(c.text); }

class ParseJsonRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ParseJsonRefusedTest, NamesTheProblem) {
    const auto parsed = parse_json_strict(GetParam().text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message.rfind("invalid JSON: ", 0), 0u) << parsed.error().message;
    EXPECT_NE(parsed.error().message.find(GetParam().problem), std::string::npos)
        << parsed.error().message;
}

INSTANTIATE_TEST_SUITE_P(
    RepeatedKeys, ParseJsonRefusedTest,
    ::testing::Values(
        RefusedCase{R"({"a": 1, "a": 1})", R"(the key "a" appears twice)"},
        RefusedCase{R"({"a": 1, "b": {"c": 1, "c": 2}})", R"(the key "c" appears twice)"},
        RefusedCase{R"([0, {"x": [], "y": 1, "x": {}}])", R"(the key "x" appears twice)"},
        RefusedCase{R"({"a": 1, "\u0061": 2})", R"(the key "a" appears twice)"},
        RefusedCase{R"({"": 1, "": 2})", R"(the key "" appears twice)"}));

INSTANTIATE_TEST_SUITE_P(BadText, ParseJsonRefusedTest,
                         ::testing::Values(RefusedCase{"", "unexpected end of input"},
                                           RefusedCase{"{} x", "line 1, column 4"},
                                           RefusedCase{"1 2", "expected end of input"},
                                           RefusedCase{"{}}", "expected end of input"},
                                           RefusedCase{"{\"a\": 1,}", "syntax error"},
                                           RefusedCase{"// c\n{}", "syntax error"},
                                           RefusedCase{"[NaN]", "syntax error"},
                                           RefusedCase{"[1e400]", "number overflow"},
                                           RefusedCase{"{\"a\": \"\xff\"}", "not valid UTF-8"},
                                           RefusedCase{"\"\xed\xa0\x80\"", "not valid UTF-8"},
                                           RefusedCase{"{\"a\": \"\\ud800\"}", "surrogate"},
                                           RefusedCase{"\"a\0\""s, "syntax error"},
                                           RefusedCase{"{\"a\" 1}", "syntax error"}));

TEST(ParseJsonStrictTest, ReadsDeepNestingWithoutRecursion) {
    const std::size_t depth = 100000;
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    const auto parsed = parse_json_strict(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_TRUE(parsed->is_array());
}

struct MemberCase {
    std::string object;
    std::string key;
    std::optional<std::string> text;
};

TEST(MemberTextTest, GivesTheMembersValueAsWritten) {
    const std::vector<MemberCase> cases{
        {R"({"payload":{"t":"a","t":"b"}})", "payload", R"({"t":"a","t":"b"})"},
        {R"( { "a" : 1.50 , "payload" :  [ 1 , 2 ] } )", "payload", "[ 1 , 2 ]"},
        {R"({"a":"x\"}","b":true})", "a", R"("x\"}")"},
        {R"({"a":"x\"}","b":true})", "b", "true"},
        {R"({"a":-1e3})", "a", "-1e3"},
        {R"({"a":null,"c":{"a":5}})", "a", "null"},
        // Only the top level counts; the last copy of a repeated key, as the parse keeps it.
        {R"({"c":{"a":5}})", "a", std::nullopt},
        {R"({"a":1,"a":[2]})", "a", "[2]"},
        // Keys are compared as read: an escaped letter is the letter.
        {R"({"p\u0061yload":"x"})", "payload", R"("x")"},
        {R"({})", "a", std::nullopt},
        {R"([{"a":1}])", "a", std::nullopt},
    };
    for (const MemberCase& c : cases) {
        ASSERT_TRUE(parse_json(c.object).ok()) << c.object;
        std::optional<std::string_view> text = member_text(c.object, c.key);
        EXPECT_EQ(text ? std::optional<std::string>(std::string(*text)) : std::nullopt, c.text) << c.object;
    }
}

TEST(WriteJsonIndentedTest, WritesTwoSpaceIndentationInMemberOrder) {
    nlohmann::ordered_json value;
    value["main"]["width"] = 1372;
    value["main"]["maximized"] = false;
    value["main"]["list"] = {1, 2};
    value["empty"] = nlohmann::ordered_json::object();
    EXPECT_EQ(write_json_indented(value),
              "{\n  \"main\": {\n    \"width\": 1372,\n    \"maximized\": false,\n    \"list\": [\n"
              "      1,\n      2\n    ]\n  },\n  \"empty\": {}\n}");
}

TEST(WriteJsonIndentedTest, ReplacesInvalidUtf8InsteadOfFailing) {
    const nlohmann::ordered_json value =
        "a\xff"
        "b";
    EXPECT_EQ(write_json_indented(value), "\"a\uFFFDb\"");
}

TEST(WriteJsonIndentedTest, ReadsBackAsTheSameValue) {
    const auto parsed = parse_json_strict(R"({"k": ["\u2028", "é", 1.5, {"n": null}]})");
    ASSERT_TRUE(parsed.ok());
    const auto back = parse_json_strict(write_json_indented(*parsed));
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, *parsed);
}

}  // namespace
}  // namespace velko
