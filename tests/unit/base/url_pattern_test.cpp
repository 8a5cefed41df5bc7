#include "base/url_pattern.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace velko {
namespace {

struct CompileCase {
    std::string_view text;
    std::array<std::string_view, 8> parts;  // protocol, username, password, hostname, port,
                                            // pathname, search, hash
};

TEST(UrlPattern, CompilesComponentsWithTheThreeDefaults) {
    const CompileCase cases[] = {
        {"https://mail.example.com/*", {"https", "", "", "mail.example.com", "", "/*", "*", "*"}},
        {"https://localhost:47443/*", {"https", "", "", "localhost", "47443", "/*", "*", "*"}},
        {"https://mail.example.com", {"https", "", "", "mail.example.com", "", "*", "*", "*"}},
        {"https://mail.example.com/?#", {"https", "", "", "mail.example.com", "", "*", "*", "*"}},
        {"HTTPS://Mail.Example.COM:443/inbox?x#y", {"https", "", "", "mail.example.com", "", "/inbox", "x", "y"}},
        {"https://me@mail.example.com:0443/*", {"https", "me", "", "mail.example.com", "", "/*", "*", "*"}},
        {"https://*.example.com/a b", {"https", "", "", "*.example.com", "", "/a%20b", "*", "*"}},
        {"https://[0::1]:8080/*", {"https", "", "", "[::1]", "8080", "/*", "*", "*"}},
        {"ipc://localhost/*", {"ipc", "", "", "localhost", "", "/*", "*", "*"}},
    };
    const UrlPatternPart order[] = {UrlPatternPart::protocol, UrlPatternPart::username, UrlPatternPart::password,
                                    UrlPatternPart::hostname, UrlPatternPart::port,     UrlPatternPart::pathname,
                                    UrlPatternPart::search,   UrlPatternPart::hash};
    for (const CompileCase& c : cases) {
        Result<UrlPattern> pattern = compile_url_pattern(c.text);
        ASSERT_TRUE(pattern) << c.text << ": " << pattern.error().message;
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(pattern->part(order[i]), c.parts[i]) << c.text << " part " << i;
    }
}

TEST(UrlPattern, RefusesWhatIsNotLiteralTextOrWildcard) {
    const std::string_view refused[] = {
        "https://mail.example.com/:id",      // named group
        "https://mail.example.com/(.*)",     // regular-expression group
        "https://mail.example.com/{a}?",     // group with a modifier
        "https://mail.example.com/*?",       // optional wildcard
        "https://mail.example.com/a+",       // repeat modifier
        "https://mail.example.com/a?b?c",    // a second "?" is a modifier
        "https://mail.example.com/\\*",      // escape
        "https://mail.example.com:port/*",   // ":port" is a named group, not a port
        "https://me:pw@mail.example.com/*",  // so is ":pw"
        "https://mail.example.com:99999/*",  // port out of range
        "velko:zoom-*",                      // ":zoom" is a named group
        "https://mail example.com/*",        // forbidden host character
        "/inbox/*",                          // no scheme
        "mail.example.com/*",                // no scheme
    };
    for (std::string_view text : refused) EXPECT_FALSE(compile_url_pattern(text)) << text;
}

struct MatchCase {
    std::string_view pattern;
    std::string_view url;
    bool admitted;
};

TEST(UrlPattern, MatchesEachComponentOfTheUrl) {
    const MatchCase cases[] = {
        // The service origin: https, exactly the host, the default port, any path, query, fragment.
        {"https://mail.example.com/*", "https://mail.example.com/", true},
        {"https://mail.example.com/*", "https://mail.example.com", true},
        {"https://mail.example.com/*", "https://mail.example.com/inbox/42?view=full#reply", true},
        {"https://mail.example.com/*", "https://mail.example.com:443/inbox", true},
        {"https://mail.example.com/*", "https://MAIL.Example.com/inbox", true},
        {"https://mail.example.com/*", "https://other.example.com/", false},
        {"https://mail.example.com/*", "https://eu.mail.example.com/", false},
        {"https://mail.example.com/*", "https://mail.example.com.evil.example/", false},
        {"https://mail.example.com/*", "http://mail.example.com/", false},
        {"https://mail.example.com/*", "https://mail.example.com:8443/", false},
        {"https://mail.example.com/*", "wss://mail.example.com/", false},
        {"https://mail.example.com/*", "https://someone@mail.example.com/", false},
        // A pattern with a port admits that port only.
        {"https://localhost:47443/*", "https://localhost:47443/app?x=1", true},
        {"https://localhost:47443/*", "https://localhost/app", false},
        {"https://localhost:47443/*", "https://localhost:47444/app", false},
        {"https://localhost:47443/*", "http://localhost:47443/app", false},
        // Wildcards inside a component, where matching has to back off and retry.
        {"https://*.example.com/*", "https://a.b.example.com/", true},
        {"https://*.example.com/*", "https://example.com/", false},
        {"https://mail.example.com/*/inbox", "https://mail.example.com/a/b/inbox", true},
        {"https://mail.example.com/*/inbox", "https://mail.example.com/a/inboxes", false},
        {"https://mail.example.com/list?page=*", "https://mail.example.com/list?page=2", true},
        {"https://mail.example.com/list?page=*", "https://mail.example.com/list?sort=up", false},
    };
    for (const MatchCase& c : cases) {
        Result<UrlPattern> pattern = compile_url_pattern(c.pattern);
        ASSERT_TRUE(pattern) << c.pattern;
        Result<Url> url = parse_url(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(pattern->matches(*url), c.admitted) << c.pattern << " against " << c.url;
    }
}

}  // namespace
}  // namespace velko
