#include <gtest/gtest.h>

#include "services/updater/description.h"
#include "services/updater/query.h"
#include "unit/services/updater_test_support.h"

namespace velko::updater {
namespace {

using Json = nlohmann::ordered_json;

Json base_description() {
    return Json{{"version", "0.1.29"}, {"url", "https://dl.example/v.exe"}, {"signature", "c2ln"}};
}

Json with(Json description, const Json& changes) {
    for (auto& [key, value] : changes.items()) description[key] = value;
    return description;
}

Json without(Json description, const char* key) {
    description.erase(key);
    return description;
}

Json entry(const char* url = "https://dl.example/a.exe", const char* signature = "c2ln") {
    return Json{{"url", url}, {"signature", signature}};
}

struct VersionCase {
    Json value;
    const char* expected;  // nullptr: the description is invalid
};

TEST(UpdateDescription, VersionTexts) {
    const VersionCase cases[] = {
        {"0.1.29", "0.1.29"},
        {"v0.1.29", "0.1.29"},
        {"vv1.2.0", "1.2.0"},
        {"1.0.0-beta.1+build.5", "1.0.0-beta.1+build.5"},
        {"V0.1.29", nullptr},
        {"0.1", nullptr},
        {" 0.1.29", nullptr},
        {"0.1.29 ", nullptr},
        {"01.1.29", nullptr},
        {"v", nullptr},
        {29, nullptr},
        {nullptr, nullptr},
    };
    for (const VersionCase& c : cases) {
        Result<AnnouncedUpdate> read = read_update_description(with(base_description(), {{"version", c.value}}));
        if (c.expected) {
            ASSERT_TRUE(read) << c.value.dump() << ": " << read.error().message;
            EXPECT_EQ(format_version(read->version), c.expected);
        } else {
            EXPECT_FALSE(read) << c.value.dump();
        }
    }
}

TEST(UpdateDescription, NameStandsForVersionButNotBesideIt) {
    Result<AnnouncedUpdate> named = read_update_description(with(without(base_description(), "version"),
                                                                 {{"name", "v2.0.0"}}));
    ASSERT_TRUE(named) << named.error().message;
    EXPECT_EQ(format_version(named->version), "2.0.0");
    EXPECT_FALSE(read_update_description(with(base_description(), {{"name", "0.1.29"}})));
    EXPECT_FALSE(read_update_description(without(base_description(), "version")));
}

TEST(UpdateDescription, PublicationDates) {
    struct Case {
        Json value;
        bool valid;
    };
    const Case cases[] = {
        {"2024-05-01T10:00:00Z", true},
        {"2024-05-01T10:00:00.123456789+02:00", true},
        {"2024-05-01t10:00:00z", true},
        {"2024-02-29T00:00:00-05:30", true},
        {"2016-12-31T23:59:60Z", true},
        {nullptr, true},
        {"2024-05-01", false},
        {"2024-05-01T10:00:00", false},
        {"2024-05-01 10:00:00Z", false},
        {"2023-02-29T00:00:00Z", false},
        {"2024-13-01T00:00:00Z", false},
        {"2024-05-01T24:00:00Z", false},
        {"2024-05-01T10:00:00+0200", false},
        {"2024-05-01T10:00:00.Z", false},
        {20240501, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bool(read_update_description(with(base_description(), {{"pub_date", c.value}}))), c.valid)
            << c.value.dump();
    }
}

TEST(UpdateDescription, KeepsTheDateAsWrittenWithItsOffset) {
    Result<AnnouncedUpdate> read =
        read_update_description(with(base_description(), {{"pub_date", "2024-05-01T10:00:00.5-01:30"}}));
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->pub_date);
    EXPECT_EQ(read->pub_date->year, 2024);
    EXPECT_EQ(read->pub_date->hour, 10);
    EXPECT_EQ(read->pub_date->nanosecond, 500'000'000u);
    EXPECT_EQ(read->pub_date->offset_minutes, -90);
    EXPECT_EQ(read->pub_date->text, "2024-05-01T10:00:00.5-01:30");
}

TEST(UpdateDescription, NotesAreTextOrNull) {
    Result<AnnouncedUpdate> read = read_update_description(with(base_description(), {{"notes", "Fixes."}}));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->notes, "Fixes.");
    read = read_update_description(with(base_description(), {{"notes", nullptr}}));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->notes);
    EXPECT_FALSE(read_update_description(with(base_description(), {{"notes", {"a"}}})));
}

TEST(UpdateDescription, InstallerSources) {
    struct Case {
        const char* what;
        Json description;
        bool valid;
    };
    Json no_top = without(without(base_description(), "url"), "signature");
    const Case cases[] = {
        {"top-level url and signature", base_description(), true},
        {"no url", without(base_description(), "url"), false},
        {"no signature", without(base_description(), "signature"), false},
        {"null url", with(base_description(), {{"url", nullptr}}), false},
        {"relative url", with(base_description(), {{"url", "/v.exe"}}), false},
        {"url not a string", with(base_description(), {{"url", 7}}), false},
        {"signature not a string", with(base_description(), {{"signature", true}}), false},
        {"platforms alone", with(no_top, {{"platforms", {{"windows-x86_64", entry()}}}}), true},
        {"null platforms, top level serves", with(base_description(), {{"platforms", nullptr}}), true},
        {"null platforms, nothing else", with(no_top, {{"platforms", nullptr}}), false},
        {"platforms not an object", with(base_description(), {{"platforms", {entry()}}}), false},
        {"entry for another target without signature",
         with(no_top, {{"platforms", {{"windows-x86_64", entry()}, {"linux-x86_64", {{"url", "https://dl.example/l"}}}}}}),
         false},
        {"entry without url", with(no_top, {{"platforms", {{"windows-x86_64", {{"signature", "c2ln"}}}}}}), false},
        {"entry with a relative url", with(no_top, {{"platforms", {{"windows-x86_64", entry("v.exe")}}}}), false},
        {"entry with a null signature",
         with(no_top, {{"platforms", {{"windows-x86_64", {{"url", "https://dl.example/a"}, {"signature", nullptr}}}}}}),
         false},
        {"entry not an object", with(no_top, {{"platforms", {{"windows-x86_64", "https://dl.example/a"}}}}), false},
        {"entry with extra members",
         with(no_top, {{"platforms", {{"windows-x86_64", with(entry(), {{"size", 5}})}}}}), true},
        {"empty platforms", with(no_top, {{"platforms", Json::object()}}), true},
        {"not an object", Json::array({base_description()}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bool(read_update_description(c.description)), c.valid) << c.what;
    }
}

TEST(UpdateDescription, UnknownKeysAreIgnored) {
    EXPECT_TRUE(read_update_description(with(base_description(), {{"Version", 5}, {"channel", {1, 2}}})));
}

// Which installer this program takes from a description.
class ChooseInstaller : public ::testing::Test {
protected:
    Updater m_updater = test::make_updater({"https://updates.example/latest.json"}, "", "cHVi");

    std::string chosen_url(const Json& description) {
        Result<AnnouncedUpdate> read = read_update_description(description);
        if (!read) return "invalid: " + read.error().message;
        Result<InstallerSource> chosen = choose_installer(*read, m_updater);
        return chosen ? chosen->url.href() : "none";
    }
};

TEST_F(ChooseInstaller, CandidateTargetsFollowTheInstallerKind) {
    EXPECT_EQ(candidate_targets(m_updater), (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
    m_updater.installer_kind = InstallerKind::Unknown;
    EXPECT_EQ(candidate_targets(m_updater), (std::vector<std::string>{"windows-x86_64"}));
}

TEST_F(ChooseInstaller, Table) {
    Json no_top = without(without(base_description(), "url"), "signature");
    Json both = {{"windows-x86_64", entry("https://dl.example/plain.exe")},
                 {"windows-x86_64-nsis", entry("https://dl.example/nsis.exe")}};
    EXPECT_EQ(chosen_url(with(no_top, {{"platforms", {{"windows-x86_64", entry("https://dl.example/plain.exe")}}}})),
              "https://dl.example/plain.exe");
    EXPECT_EQ(chosen_url(with(no_top, {{"platforms", both}})), "https://dl.example/nsis.exe");
    EXPECT_EQ(chosen_url(with(no_top, {{"platforms", {{"linux-x86_64", entry()}, {"windows-aarch64", entry()}}}})),
              "none");
    EXPECT_EQ(chosen_url(with(base_description(), {{"platforms", {{"windows-x86_64", entry("https://dl.example/p")}}}})),
              "https://dl.example/p");
    EXPECT_EQ(chosen_url(base_description()), "https://dl.example/v.exe");
    m_updater.installer_kind = InstallerKind::Unknown;
    EXPECT_EQ(chosen_url(with(no_top, {{"platforms", {{"windows-x86_64-nsis", entry()}}}})), "none");
}

TEST_F(ChooseInstaller, NewerVersions) {
    struct Case {
        const char* announced;
        bool offered;
    };
    const Case cases[] = {
        {"0.1.29", true},        {"0.1.29-beta.1", true}, {"0.2.0", true},          {"1.0.0", true},
        {"0.1.28+2", true},      {"0.1.28", false},       {"0.1.27", false},        {"0.1.28-rc.1", false},
        {"0.0.99", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_offered(test::version(c.announced), m_updater), c.offered) << c.announced;
    m_updater.current_version = test::version("1.0.0+2");
    EXPECT_FALSE(is_offered(test::version("1.0.0+1"), m_updater));
    EXPECT_TRUE(is_offered(test::version("1.0.0+3"), m_updater));
}

TEST_F(ChooseInstaller, DowngradesWhenAllowed) {
    m_updater.settings.allow_downgrades = true;
    EXPECT_TRUE(is_offered(test::version("0.1.27"), m_updater));
    EXPECT_FALSE(is_offered(test::version("0.1.28"), m_updater));
}

}  // namespace
}  // namespace velko::updater
