#include <gtest/gtest.h>

#include "services/updater/endpoint_address.h"
#include "unit/services/updater_test_support.h"

namespace velko::updater {
namespace {

const PlaceholderValues THIS_PROGRAM{"0.1.28", "windows", "x86_64", "nsis"};

std::string filled(std::string_view endpoint, const PlaceholderValues& values = THIS_PROGRAM) {
    Result<Url> url = fill_endpoint_placeholders(test::url(endpoint), values);
    return url ? url->href() : "error: " + url.error().message;
}

TEST(EndpointAddress, ReplacesBothFormsInPathAndQuery) {
    struct Case {
        const char* endpoint;
        const char* asked;
    };
    const Case cases[] = {
        {"https://u.example/desktop/latest-windows.json", "https://u.example/desktop/latest-windows.json"},
        {"https://u.example/{{target}}/{{arch}}/{{current_version}}", "https://u.example/windows/x86_64/0.1.28"},
        {"https://u.example/{{bundle_type}}.json", "https://u.example/nsis.json"},
        {"https://u.example/u?t={{target}}&a={{arch}}&v={{current_version}}&k={{bundle_type}}",
         "https://u.example/u?t=windows&a=x86_64&v=0.1.28&k=nsis"},
        {"https://u.example/{{target}}-{{arch}}/{{current_version}}?from={{current_version}}&{{target}}",
         "https://u.example/windows-x86_64/0.1.28?from=0.1.28&windows"},
        {"https://u.example/{{target}}/{{target}}", "https://u.example/windows/windows"},
        // Not placeholders: a single brace pair, and a name the updater does not know.
        {"https://u.example/{target}?{{version}}", "https://u.example/%7Btarget%7D?{{version}}"},
    };
    for (const Case& c : cases) EXPECT_EQ(filled(c.endpoint), c.asked) << c.endpoint;
}

TEST(EndpointAddress, PercentEncodesThePlusOfAVersion) {
    PlaceholderValues values = THIS_PROGRAM;
    values.current_version = "1.0.0+5";
    EXPECT_EQ(filled("https://u.example/{{current_version}}?v={{current_version}}", values),
              "https://u.example/1.0.0%2B5?v=1.0.0%2B5");
    values.current_version = "1.0.0-rc.1+build.7";
    EXPECT_EQ(filled("https://u.example/{{current_version}}", values), "https://u.example/1.0.0-rc.1%2Bbuild.7");
}

TEST(EndpointAddress, AResultThatDoesNotParseIsAnError) {
    PlaceholderValues values = THIS_PROGRAM;
    values.target = "a b:c";
    Result<Url> url = fill_endpoint_placeholders(test::url("https://{{target}}.example/"), values);
    // The host holds the placeholder unencoded; replaced, it is no valid host.
    EXPECT_FALSE(url);
}

}  // namespace
}  // namespace velko::updater
