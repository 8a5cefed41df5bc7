/*
 * Tests how a web view's POST to the ipc scheme becomes a PageCall and how the scheme's answers
 * are built. read_scheme_request checks, in order, the content type, the invoke key, the origin,
 * and the callback and error ids, then reads the body as JSON or raw bytes according to its
 * content type. SchemeRequestReader gives the same results per web view, and is checked to fail
 * identically even after an earlier good call. The answer builders are checked for status, content
 * type, the Orvan-Response header, body and CORS headers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/bridge_request.h"

namespace velko::shell {
namespace {

using platform::SchemeRequest;
using platform::SchemeResponse;
using Headers = std::vector<std::pair<std::string, std::string>>;

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::string text(const std::vector<uint8_t>& body) { return {body.begin(), body.end()}; }

// These headers read cleanly. Each failure case removes or replaces exactly one of them.
Headers good_headers() {
    return {{"Content-Type", "application/json"},
            {"Orvan-Invoke-Key", "0123456789abcdefghij"},
            {"Origin", "https://mail.velko.example"},
            {"Orvan-Callback", "17"},
            {"Orvan-Error", "4294967295"}};
}

// The path percent-encodes ':' and '|' as %3A and %7C, and the command is read back decoded.
SchemeRequest request_with(Headers headers, std::string_view body = "{\"a\":1}") {
    return SchemeRequest{.method = "POST",
                         .uri = "ipc://localhost/plugin%3Awindow%7Cis_maximized",
                         .headers = std::move(headers),
                         .body = bytes(body)};
}

Headers without(const std::string& name) {
    Headers headers = good_headers();
    std::erase_if(headers, [&](const auto& h) { return h.first == name; });
    return headers;
}

Headers replaced(const std::string& name, const std::string& value) {
    Headers headers = without(name);
    headers.emplace_back(name, value);
    return headers;
}

// Callback 17 and error 4294967295, the largest 32-bit value, are both accepted. The origin's href
// gains a trailing slash, and the copied headers are looked up without regard to case.
TEST(SchemeRequest, ReadsTheCommandTheIdsTheOriginAndTheArguments) {
    Result<PageCall> call = read_scheme_request(request_with(good_headers()));
    ASSERT_TRUE(call) << call.error().message;
    EXPECT_EQ(call->command, "plugin:window|is_maximized");
    EXPECT_EQ(call->callback, 17u);
    EXPECT_EQ(call->error, 4294967295u);
    EXPECT_EQ(call->invoke_key, "0123456789abcdefghij");
    ASSERT_TRUE(call->page_url);
    EXPECT_EQ(call->page_url->href(), "https://mail.velko.example/");
    EXPECT_EQ(std::get<nlohmann::ordered_json>(call->payload), nlohmann::ordered_json({{"a", 1}}));
    EXPECT_EQ(call->payload_json_text, "{\"a\":1}");
    ASSERT_TRUE(call->headers.find("orvan-callback"));
    EXPECT_EQ(*call->headers.find("orvan-callback"), "17");
}

TEST(SchemeRequest, ReadsBodiesByTheirContentType) {
    // A missing content type counts as raw bytes.
    Result<PageCall> raw = read_scheme_request(request_with(without("Content-Type"), "\x01\x02"));
    ASSERT_TRUE(raw) << raw.error().message;
    EXPECT_EQ(std::get<CommandBytes>(raw->payload), (CommandBytes{1, 2}));
    // Parameters and letter case do not matter; an empty JSON body is an empty object.
    Result<PageCall> empty = read_scheme_request(
        request_with(replaced("Content-Type", "Application/JSON; charset=utf-8"), ""));
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_EQ(std::get<nlohmann::ordered_json>(empty->payload), nlohmann::ordered_json::object());
    // A repeated key is read (the command's own reader may refuse it from the text).
    Result<PageCall> twice = read_scheme_request(request_with(good_headers(), "{\"a\":1,\"a\":2}"));
    ASSERT_TRUE(twice) << twice.error().message;
    EXPECT_EQ(twice->payload_json_text, "{\"a\":1,\"a\":2}");
}

struct ReadingError {
    const char* name;
    SchemeRequest request;
    std::string text;  // the 500 answer's body; a prefix for the JSON reader's own text
};

std::ostream& operator<<(std::ostream& out, const ReadingError& c) { return out << c.name; }

class SchemeReadingErrors : public ::testing::TestWithParam<ReadingError> {};

// failure_answer turns any reading error into a 500 text/plain answer whose body is the error
// message unchanged.
TEST_P(SchemeReadingErrors, EndTheRequestWithTheirText) {
    Result<PageCall> call = read_scheme_request(GetParam().request);
    ASSERT_FALSE(call);
    EXPECT_THAT(call.error().message, ::testing::StartsWith(GetParam().text));
    // A web view's reader, which has read a good call of the page before, fails alike.
    SchemeRequestReader reader;
    ASSERT_TRUE(reader.read(request_with(good_headers())));
    Result<PageCall> after_a_good_one = reader.read(GetParam().request);
    ASSERT_FALSE(after_a_good_one);
    EXPECT_EQ(after_a_good_one.error().message, call.error().message);
    SchemeResponse answer = failure_answer(call.error().message);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.content_type, "text/plain");
    EXPECT_EQ(text(answer.body), call.error().message);
}

// Each row breaks a single step. Values with control characters, DEL or non-ASCII bytes are
// refused as not a string. Callback 4294967296, one past the 32-bit range, and -1 are refused as
// not numeric, like "abc". The body "{\"a\":" is 5 characters, so the parse error points at column
// 6, where input ends.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, SchemeReadingErrors,
    ::testing::Values(
        ReadingError{"content_type_unparsable", request_with(replaced("Content-Type", "json")), "unknown content type"},
        ReadingError{"content_type_empty_subtype", request_with(replaced("Content-Type", "text/")), "unknown content type"},
        ReadingError{"key_missing", request_with(without("Orvan-Invoke-Key")), "missing Orvan-Invoke-Key header"},
        ReadingError{"key_not_text", request_with(replaced("Orvan-Invoke-Key", "k\xc3\xa9y")),
                     "Orvan invoke key header value must be a string"},
        ReadingError{"origin_missing", request_with(without("Origin")), "missing Origin header"},
        ReadingError{"origin_not_text", request_with(replaced("Origin", "https://\x01x")),
                     "Origin header value must be a string"},
        ReadingError{"origin_not_an_address", request_with(replaced("Origin", "null")), "Origin header is not a valid URL"},
        ReadingError{"callback_missing", request_with(without("Orvan-Callback")), "missing Orvan-Callback header"},
        ReadingError{"callback_not_text", request_with(replaced("Orvan-Callback", "1\x7f")),
                     "Orvan callback header value must be a string"},
        ReadingError{"callback_abc", request_with(replaced("Orvan-Callback", "abc")),
                     "Orvan callback header value must be a numeric string"},
        ReadingError{"callback_too_large", request_with(replaced("Orvan-Callback", "4294967296")),
                     "Orvan callback header value must be a numeric string"},
        ReadingError{"callback_negative", request_with(replaced("Orvan-Callback", "-1")),
                     "Orvan callback header value must be a numeric string"},
        ReadingError{"error_missing", request_with(without("Orvan-Error")), "missing Orvan-Error header"},
        ReadingError{"error_not_text", request_with(replaced("Orvan-Error", "\xff")),
                     "Orvan error header value must be a string"},
        ReadingError{"error_not_numeric", request_with(replaced("Orvan-Error", "1.5")),
                     "Orvan error header value must be a numeric string"},
        ReadingError{"body_not_json", request_with(good_headers(), "{\"a\":"), "parse error at line 1, column 6"},
        ReadingError{"body_text_plain", request_with(replaced("Content-Type", "text/plain;charset=UTF-8")),
                     "content type text/plain is not implemented"}),
    [](const auto& p) { return std::string(p.param.name); });

// The content type is checked before the key, and the key before the origin, so with several
// faults the earliest step names the error.
TEST(SchemeRequest, ReadsItsStepsInOrder) {
    // With everything wrong, the content type is the first failure, then the key, the origin.
    Headers all_wrong = {{"Content-Type", "nope"}};
    EXPECT_EQ(read_scheme_request(request_with(all_wrong)).error().message, "unknown content type");
    Headers no_key_no_origin = {{"Content-Type", "application/json"}};
    EXPECT_EQ(read_scheme_request(request_with(no_key_no_origin)).error().message, "missing Orvan-Invoke-Key header");
}

// Header names match in any case, and the first of a repeated name wins: callback 17 over 99, and
// the mail origin over the other one. All 7 entries still reach the command.
TEST(SchemeRequest, ReadsHeaderNamesInAnyCaseAndTheFirstOfARepeatedName) {
    Headers headers = {{"content-TYPE", "application/json"}, {"ORVAN-INVOKE-KEY", "0123456789abcdefghij"},
                       {"origin", "https://mail.velko.example"}, {"Orvan-callback", "17"},
                       {"orvan-error", "18"},  {"Orvan-Callback", "99"}, {"ORIGIN", "https://other.example"}};
    Result<PageCall> call = read_scheme_request(request_with(headers));
    ASSERT_TRUE(call) << call.error().message;
    EXPECT_EQ(call->callback, 17u);
    EXPECT_EQ(call->error, 18u);
    EXPECT_EQ(call->page_url->href(), "https://mail.velko.example/");
    // The command gets the headers as they came; the first of a name counts there too.
    ASSERT_TRUE(call->headers.find("Orvan-Callback"));
    EXPECT_EQ(*call->headers.find("Orvan-Callback"), "17");
    ASSERT_TRUE(call->headers.find("origin"));
    EXPECT_EQ(*call->headers.find("origin"), "https://mail.velko.example");
    EXPECT_EQ(call->headers.entries().size(), headers.size());
    // The body "{}" is an empty object with that text, as a parsed one would be.
    Result<PageCall> no_arguments = read_scheme_request(request_with(good_headers(), "{}"));
    ASSERT_TRUE(no_arguments) << no_arguments.error().message;
    EXPECT_EQ(std::get<nlohmann::ordered_json>(no_arguments->payload), nlohmann::ordered_json::object());
    EXPECT_EQ(no_arguments->payload_json_text, "{}");
}

// One reader handles calls with different origins. Each call gets its own, and a refused origin in
// between does not change the next good call.
TEST(SchemeRequestReader, GivesEachCallTheOriginItCarries) {
    SchemeRequestReader reader;
    auto origin_read = [&](const std::string& origin) -> std::string {
        Result<PageCall> call = reader.read(request_with(replaced("Origin", origin)));
        return call ? call->page_url->href() : call.error().message;
    };
    EXPECT_EQ(origin_read("https://mail.velko.example"), "https://mail.velko.example/");
    EXPECT_EQ(origin_read("https://mail.velko.example"), "https://mail.velko.example/");
    EXPECT_EQ(origin_read("https://other.example:8443"), "https://other.example:8443/");
    EXPECT_EQ(origin_read("null"), "Origin header is not a valid URL");
    EXPECT_EQ(origin_read("https://mail.velko.example"), "https://mail.velko.example/");
    EXPECT_EQ(origin_read("null"), "Origin header is not a valid URL");
}

// Every answer, whether success, failure or preflight, must carry these two CORS headers.
void expect_cors(const SchemeResponse& response) {
    EXPECT_THAT(response.headers, ::testing::IsSupersetOf({std::pair<std::string, std::string>(
                                                                "Access-Control-Allow-Origin", "*"),
                                                            std::pair<std::string, std::string>(
                                                                "Access-Control-Expose-Headers", "Orvan-Response")}));
}

// Returns the value of the first header whose name matches exactly, or nullopt when there is none.
std::optional<std::string> header(const SchemeResponse& response, const std::string& name) {
    for (const auto& [n, v] : response.headers) {
        if (n == name) return v;
    }
    return std::nullopt;
}

struct AnswerRow {
    const char* name;
    SchemeResponse response;
    int status;
    std::string content_type;
    std::optional<std::string> orvan_response;
    std::string body;
};

std::ostream& operator<<(std::ostream& out, const AnswerRow& c) { return out << c.name; }

class SchemeAnswers : public ::testing::TestWithParam<AnswerRow> {};

TEST_P(SchemeAnswers, HaveTheirStatusTypeHeadersAndBody) {
    const AnswerRow& row = GetParam();
    EXPECT_EQ(row.response.status, row.status);
    EXPECT_EQ(row.response.content_type, row.content_type);
    EXPECT_EQ(header(row.response, "Orvan-Response"), row.orvan_response);
    EXPECT_EQ(text(row.response.body), row.body);
    expect_cors(row.response);
}

// Command results, including a command's error, are 200 with Orvan-Response "ok" or "error", and
// an error is written as a JSON string. Reading failures and an unclaimed POST are 500 without
// that header. Other methods get 405, and the preflight is 200 with an empty body and no content
// type.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, SchemeAnswers,
    ::testing::Values(
        AnswerRow{"json_result", command_answer(CommandAnswer::result(nlohmann::ordered_json({{"x", true}}))), 200,
                  "application/json", "ok", "{\"x\":true}"},
        AnswerRow{"raw_result", command_answer(CommandAnswer::result(CommandBytes{0, 'a', 0xff})), 200,
                  "application/octet-stream", "ok", std::string("\0a\xff", 3)},
        AnswerRow{"error", command_answer(CommandAnswer::error("Command x not allowed by ACL")), 200, "application/json",
                  "error", "\"Command x not allowed by ACL\""},
        AnswerRow{"unreadable", failure_answer("missing Origin header"), 500, "text/plain", std::nullopt,
                  "missing Origin header"},
        AnswerRow{"no_web_view", unclaimed_request_answer("POST"), 500, "text/plain", std::nullopt,
                  "failed to acquire webview reference"},
        AnswerRow{"put", unclaimed_request_answer("PUT"), 405, "text/plain", std::nullopt,
                  "only POST and OPTIONS are allowed"},
        AnswerRow{"get", method_not_allowed_answer(), 405, "text/plain", std::nullopt,
                  "only POST and OPTIONS are allowed"},
        AnswerRow{"options", preflight_answer(), 200, "", std::nullopt, ""}),
    [](const auto& p) { return std::string(p.param.name); });

// Allow-Headers "*" appears only on preflight answers, including an unclaimed OPTIONS request, and
// never on a command answer.
TEST(SchemeAnswers, PreflightAllowsEveryHeader) {
    EXPECT_EQ(header(preflight_answer(), "Access-Control-Allow-Headers"), "*");
    EXPECT_EQ(header(unclaimed_request_answer("OPTIONS"), "Access-Control-Allow-Headers"), "*");
    EXPECT_EQ(header(command_answer(CommandAnswer::result(nullptr)), "Access-Control-Allow-Headers"), std::nullopt);
}

TEST(SchemeAnswers, AnErrorNamingInvalidUtf8StillWrites) {
    SchemeResponse answer = command_answer(CommandAnswer::error("Command \xff not found"));
    // The invalid byte 0xff becomes U+FFFD, written as EF BF BD, so the JSON body is still
    // produced.
    EXPECT_EQ(text(answer.body), "\"Command \xef\xbf\xbd not found\"");
}

}  // namespace
}  // namespace velko::shell
