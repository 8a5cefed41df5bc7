// The update as the page sees it: the silent check at start downloads a newer version that the
// local endpoint announces, and the page is told each step.
#include "harness/e2e_fixture.h"
#include "harness/update_offer.h"

#include <filesystem>

namespace velko::e2e {
namespace {

constexpr const char* NEWER_VERSION = "0.1.29";
constexpr size_t INSTALLER_SIZE = 2 * 1024 * 1024;

class UpdateTest : public E2eTest {
protected:
    // Offers the update (tampered with after signing when asked), starts the program on the
    // update page and lets its first check go ahead once the page has loaded.
    void start_with_offer(bool tampered) {
        ASSERT_NO_FATAL_FAILURE(start_desktop({1920, 1080}, WindowManager::openbox));
        auto installer = make_signed_installer(m_sandbox->root(), record(), INSTALLER_SIZE, NEWER_VERSION);
        ASSERT_TRUE(installer) << installer.error().message;
        std::string served = installer->content;
        if (tampered) served[served.size() / 2] ^= 1;
        m_service.offer_update(NEWER_VERSION, served, installer->signature);
        m_service.hold_update_endpoint();
        m_service.serve_as_sign_in_page("update.html");
        auto program = launch_program();
        ASSERT_TRUE(program) << program.error().message;
        m_program.emplace(std::move(*program));
        auto loaded = next_report();
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_EQ(loaded->value("status", "?"), "undefined") << loaded->dump();
        m_service.release_update_endpoint();
    }
    std::filesystem::path record() const { return m_sandbox->root() / "installer-arguments.txt"; }

    std::optional<test::ChildProcess> m_program;
};

TEST_F(UpdateTest, TheSilentCheckAtStartDownloadsAndThePageSeesEveryHundredth) {
    ASSERT_NO_FATAL_FAILURE(start_with_offer(false));
    auto statuses = next_report();
    ASSERT_TRUE(statuses) << statuses.error().message;
    const nlohmann::json& events = (*statuses)["events"];
    ASSERT_GE(events.size(), 3u) << statuses->dump();
    double last = -1;
    for (size_t i = 0; i < events.size(); ++i) {
        const nlohmann::json& event = events[i];
        ASSERT_TRUE(event.is_object()) << statuses->dump();
        EXPECT_EQ(event["version"], NEWER_VERSION);
        EXPECT_EQ(event["keys"], "done,version");
        double done = event["done"].get<double>();
        EXPECT_GT(done, last) << "event " << i << ": " << statuses->dump();
        if (i + 1 < events.size()) {
            EXPECT_LE(done, 0.99);
        }
        EXPECT_DOUBLE_EQ(done * 100, std::round(done * 100));
        last = done;
    }
    EXPECT_EQ(events.front()["done"], 0);
    EXPECT_EQ(events.back()["done"], 1);

    // The reloaded page is told the same status again when it has loaded (its two reports may
    // arrive in either order).
    auto first = next_report();
    ASSERT_TRUE(first) << first.error().message;
    auto second = next_report();
    ASSERT_TRUE(second) << second.error().message;
    nlohmann::json again = first->contains("events") ? *first : *second;
    EXPECT_TRUE(first->value("reloaded", false) && second->value("reloaded", false));
    EXPECT_EQ(again["events"], nlohmann::json::parse(R"([{"version":"0.1.29","done":1,"keys":"done,version"}])"));
    EXPECT_EQ(m_service.update_queries(), 1);
    EXPECT_FALSE(std::filesystem::exists(record()));
}

TEST_F(UpdateTest, ATamperedInstallerEndsInNullForThePage) {
    ASSERT_NO_FATAL_FAILURE(start_with_offer(true));
    auto statuses = next_report();
    ASSERT_TRUE(statuses) << statuses.error().message;
    const nlohmann::json& events = (*statuses)["events"];
    ASSERT_GE(events.size(), 2u) << statuses->dump();
    EXPECT_EQ(events.front()["done"], 0);
    EXPECT_TRUE(events.back().is_null()) << statuses->dump();
    // The reloaded page is told nothing: Ready is empty again.
    auto loaded = next_report();
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->value("status", "?"), "undefined");
    EXPECT_FALSE(std::filesystem::exists(record()));
}

}  // namespace
}  // namespace velko::e2e
