#include "base/url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace velko {
namespace {

// The inputs of the web-platform-tests cases that this parser is known to get wrong, each with
// why. The suite fails if one of them starts to pass, so that the list stays true. Every case
// passes today, so the list is empty.
struct KnownFailure {
    std::string_view input;
    std::string_view reason;
};
constexpr std::array<KnownFailure, 0> known_failures{};

std::string port_text(const Url& url) { return url.port() ? std::to_string(*url.port()) : ""; }

// Compares every component that the case names and describes the first difference, or gives "".
std::string first_difference(const nlohmann::json& expected, const Result<Url>& parsed) {
    if (expected.value("failure", false)) return parsed ? "parsed as " + parsed->href() : "";
    if (!parsed) return "failed: " + parsed.error().message;
    const Url& url = *parsed;
    const std::pair<const char*, std::string> actual[] = {
        {"href", url.href()},         {"origin", url.origin()},     {"protocol", url.protocol()},
        {"username", url.username()}, {"password", url.password()}, {"host", url.host()},
        {"hostname", url.hostname()}, {"port", port_text(url)},     {"pathname", url.pathname()},
        {"search", url.search()},     {"hash", url.hash()},
    };
    for (const auto& [key, value] : actual) {
        if (!expected.contains(key)) continue;
        std::string want = expected[key].get<std::string>();
        if (want != value) return std::string(key) + " is \"" + value + "\", want \"" + want + "\"";
    }
    return "";
}

TEST(UrlWebPlatformTests, EveryCaseMatchesOrIsAKnownFailure) {
    std::ifstream file(VELKO_TESTDATA_DIR "/url/urltestdata.json");
    ASSERT_TRUE(file) << "cannot open urltestdata.json";
    nlohmann::json cases = nlohmann::json::parse(file);

    std::set<std::string_view> known;
    for (const KnownFailure& k : known_failures) known.insert(k.input);
    int total = 0, passed = 0;
    for (const nlohmann::json& c : cases) {
        if (!c.is_object()) continue;  // strings are comments
        ++total;
        std::string input = c["input"].get<std::string>();
        Result<Url> parsed = c["base"].is_null() ? parse_url(input)
                                                 : parse_url(input, c["base"].get<std::string>());
        std::string difference = first_difference(c, parsed);
        if (difference.empty()) {
            ++passed;
            EXPECT_FALSE(known.count(input)) << "listed as a known failure but passes: " << input;
            continue;
        }
        EXPECT_TRUE(known.count(input)) << "input \"" << input << "\" base "
                                        << c["base"].dump() << ": " << difference;
    }
    std::cout << "URL cases passed: " << passed << " of " << total << "\n";
    EXPECT_EQ(total, 891);
}

// What the web-platform cases do not show: the null-versus-empty forms, the port with its
// default, and the hosts of the names this program meets.
struct AccessorCase {
    std::string_view input;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    uint16_t port_or_default;
    bool has_host;
    bool special;
};

TEST(Url, AccessorsKeepNullApartFromEmpty) {
    const AccessorCase cases[] = {
        {"https://mail.example.com/inbox", std::nullopt, std::nullopt, 443, true, true},
        {"https://mail.example.com/inbox?#", "", "", 443, true, true},
        {"https://mail.example.com:8443/?a=1#top", "a=1", "top", 8443, true, true},
        {"http://localhost/", std::nullopt, std::nullopt, 80, true, true},
        {"file:///tmp/x", std::nullopt, std::nullopt, 0, true, true},
        {"mailto:someone@example.com?subject=hi", "subject=hi", std::nullopt, 0, false, false},
        {"velko:zoom-in", std::nullopt, std::nullopt, 0, false, false},
    };
    for (const AccessorCase& c : cases) {
        Result<Url> url = parse_url(c.input);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->query(), c.query) << c.input;
        EXPECT_EQ(url->fragment(), c.fragment) << c.input;
        EXPECT_EQ(url->port_or_default(), c.port_or_default) << c.input;
        EXPECT_EQ(url->has_host(), c.has_host) << c.input;
        EXPECT_EQ(url->is_special(), c.special) << c.input;
    }
}

struct HostCase {
    std::string_view input;
    std::string_view host;
    std::string_view scheme;
};

TEST(Url, HostCarriesOnlyANonDefaultPort) {
    const HostCase cases[] = {
        {"https://mail.example.com:443/a", "mail.example.com", "https"},
        {"https://mail.example.com:8443/a", "mail.example.com:8443", "https"},
        {"HTTPS://Mail.Example.COM/", "mail.example.com", "https"},
        {"https://localhost:47443/", "localhost:47443", "https"},
        {"https://faß.de/", "xn--fa-hia.de", "https"},
        {"https://☃.net/", "xn--n3h.net", "https"},
        {"https://0x7f.1/", "127.0.0.1", "https"},
        {"https://[0:0::1]:8080/", "[::1]:8080", "https"},
        {"mailto:a@b", "", "mailto"},
    };
    for (const HostCase& c : cases) {
        Result<Url> url = parse_url(c.input);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->host(), c.host) << c.input;
        EXPECT_EQ(url->scheme(), c.scheme) << c.input;
    }
}

TEST(Url, ResolvesAgainstAParsedBase) {
    Result<Url> base = parse_url("https://mail.example.com/inbox/list?page=2#top");
    ASSERT_TRUE(base);
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"../settings", "https://mail.example.com/settings"},
        {"?page=3", "https://mail.example.com/inbox/list?page=3"},
        {"#bottom", "https://mail.example.com/inbox/list?page=2#bottom"},
        {"//other.example/", "https://other.example/"},
        {"", "https://mail.example.com/inbox/list?page=2"},
    };
    for (const auto& [input, href] : cases) {
        Result<Url> url = parse_url(input, &*base);
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->href(), href) << input;
    }
    EXPECT_FALSE(parse_url("settings"));
    EXPECT_FALSE(parse_url("x", "not a url"));
}

TEST(Url, EncodesBracesInThePathButNotInTheQuery) {
    Result<Url> url = parse_url("https://u.example/{{target}}/{{arch}}?v={{current_version}}");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), "https://u.example/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D?v={{current_version}}");
}

TEST(Url, ReplacesIllFormedUtf8) {
    // A lone continuation byte and a truncated three-byte sequence each become one U+FFFD.
    Result<Url> url = parse_url("https://x.example/a\x80" "b\xE2\x82");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->pathname(), "/a%EF%BF%BDb%EF%BF%BD");
    EXPECT_FALSE(parse_url("https://\xC3.example/"));
}

TEST(Url, OriginOfBlobComesFromItsInnerUrl) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"blob:https://mail.example.com/0f3a", "https://mail.example.com"},
        {"blob:ws://mail.example.com/0f3a", "null"},
        {"https://mail.example.com:8443/x", "https://mail.example.com:8443"},
        {"file:///tmp/x", "null"},
        {"velko:zoom-in", "null"},
    };
    for (const auto& [input, origin] : cases) {
        Result<Url> url = parse_url(input);
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->origin(), origin) << input;
    }
}

TEST(PercentEncodeComponent, EncodesControlsHighBytesAndPlusOnly) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"0.1.28", "0.1.28"},
        {"1.0.0+5", "1.0.0%2B5"},
        {"1.0.0-rc.1+build.7", "1.0.0-rc.1%2Bbuild.7"},
        {std::string_view("a\0b\x1F\x7F", 5), "a%00b%1F%7F"},
        {"\xC3\xA9", "%C3%A9"},
        {"/?#& %", "/?#& %"},
    };
    for (const auto& [text, encoded] : cases) EXPECT_EQ(percent_encode_component(text), encoded) << text;
}

}  // namespace
}  // namespace velko
