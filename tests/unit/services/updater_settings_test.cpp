#include <gtest/gtest.h>

#include "services/updater/settings.h"

namespace velko::updater {
namespace {

using Json = nlohmann::ordered_json;

Json section(Json extra = Json::object()) {
    Json out = {{"endpoints", {"https://updates.example/desktop/latest-windows.json"}}, {"pubkey", "a2V5"}};
    for (auto& [key, value] : extra.items()) out[key] = value;
    return out;
}

TEST(UpdaterSettings, AbsentKeysTakeTheirDefaults) {
    Result<UpdaterSettings> settings = read_updater_settings(section());
    ASSERT_TRUE(settings) << settings.error().message;
    ASSERT_EQ(settings->endpoints.size(), 1u);
    EXPECT_EQ(settings->endpoints[0].href(), "https://updates.example/desktop/latest-windows.json");
    EXPECT_EQ(settings->pubkey, "a2V5");
    EXPECT_EQ(settings->windows.install_mode, InstallMode::Passive);
    EXPECT_TRUE(settings->windows.installer_args.empty());
    EXPECT_FALSE(settings->dangerous_insecure_transport_protocol);
    EXPECT_FALSE(settings->dangerous_accept_invalid_certs);
    EXPECT_FALSE(settings->dangerous_accept_invalid_hostnames);
    EXPECT_FALSE(settings->require_signed_version);
    EXPECT_FALSE(settings->allow_downgrades);
}

TEST(UpdaterSettings, ReadsTheWindowsSectionAndTheFlags) {
    Result<UpdaterSettings> settings = read_updater_settings(section({
        {"windows", {{"installMode", "quiet"}, {"installerArgs", {"/D=C:\\Velko", "/NCRC"}}}},
        {"requireSignedVersion", true},
        {"allowDowngrades", true},
        {"dangerousAcceptInvalidCerts", true},
        {"dangerousAcceptInvalidHostnames", true},
    }));
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_EQ(settings->windows.install_mode, InstallMode::Quiet);
    EXPECT_EQ(settings->windows.installer_args, (std::vector<std::string>{"/D=C:\\Velko", "/NCRC"}));
    EXPECT_TRUE(settings->require_signed_version);
    EXPECT_TRUE(settings->allow_downgrades);
    EXPECT_TRUE(settings->dangerous_accept_invalid_certs);
    EXPECT_TRUE(settings->dangerous_accept_invalid_hostnames);
}

TEST(UpdaterSettings, InstallModes) {
    for (auto [text, mode] : {std::pair{"basicUi", InstallMode::BasicUi}, std::pair{"quiet", InstallMode::Quiet},
                              std::pair{"passive", InstallMode::Passive}}) {
        Result<UpdaterSettings> settings = read_updater_settings(section({{"windows", {{"installMode", text}}}}));
        ASSERT_TRUE(settings) << text;
        EXPECT_EQ(settings->windows.install_mode, mode) << text;
    }
}

TEST(UpdaterSettings, EndpointsKeepTheirCanonicalFormInOrder) {
    Result<UpdaterSettings> settings = read_updater_settings(
        section({{"endpoints", {"HTTPS://Updates.Example:443/a/{{target}}?v={{current_version}}", "https://b.example"}}}));
    ASSERT_TRUE(settings) << settings.error().message;
    ASSERT_EQ(settings->endpoints.size(), 2u);
    EXPECT_EQ(settings->endpoints[0].href(), "https://updates.example/a/%7B%7Btarget%7D%7D?v={{current_version}}");
    EXPECT_EQ(settings->endpoints[1].href(), "https://b.example/");
}

TEST(UpdaterSettings, PlainHttpEndpointNeedsTheInsecureFlag) {
    Json http = section({{"endpoints", {"https://a.example/x.json", "http://b.example/x.json"}}});
    Result<UpdaterSettings> refused = read_updater_settings(http);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("http://b.example/x.json"), std::string::npos);

    http["dangerousInsecureTransportProtocol"] = true;
    EXPECT_TRUE(read_updater_settings(http));
}

TEST(UpdaterSettings, RefusesWronglyFormedSections) {
    const Json cases[] = {
        Json::array(),
        Json{{"endpoints", {"https://a.example"}}},                   // no pubkey
        section({{"pubkey", 5}}),
        section({{"endpoints", "https://a.example"}}),                // not an array
        section({{"endpoints", {5}}}),
        section({{"endpoints", {"/relative/path.json"}}}),
        section({{"endpoints", {"ftp://a.example/x.json"}}}),         // not https
        section({{"windows", "passive"}}),
        section({{"windows", {{"installMode", "Passive"}}}}),
        section({{"windows", {{"installerArgs", {1}}}}}),
        section({{"requireSignedVersion", "false"}}),
        section({{"allowDowngrades", 0}}),
        section({{"dangerousInsecureTransportProtocol", nullptr}}),
    };
    for (const Json& input : cases) EXPECT_FALSE(read_updater_settings(input)) << input.dump();
}

}  // namespace
}  // namespace velko::updater
