#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "shell/process.h"
#include "support/telling_platform.h"
#include "support/test_app.h"
#include "support/file_contents.h"
#include "support/temp_folder.h"
#include "unit/services/updater_test_support.h"
#include "update_flow/restart.h"
#include "update_flow/update_dialogs.h"
#include "update_flow/update_state.h"

namespace velko::update_flow {
namespace {

updater::UpdateDescription staged_description(const shell::ApplicationHandle& app) {
    updater::UpdateDescription d{.version = "1.2.3", .download_url = test::url("https://updates.example/setup.exe")};
    d.installation.application_name = "Velko Email";
    d.installation.version = "1.2.3";
    d.installation.program_args = app.args();
    return d;
}

updater::ContentBuffer content(std::string_view text) {
    return updater::ContentBuffer({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

class Restart : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        setenv("TMPDIR", m_temp.path().c_str(), 1);
        m_running.app.core().args = {"/opt/velko/velko-email", "--flag"};
        m_running.app.register_state<Staged>();
    }
    void TearDown() override {
        if (m_saved_tmpdir) {
            setenv("TMPDIR", m_saved_tmpdir->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    std::optional<StagedUpdate> staged() { return *m_running.app.get_state<Staged>().update.lock(); }
    size_t temp_entries() {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(m_temp.path()), {}));
    }

    std::optional<std::string> m_saved_tmpdir =
        std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    test::TempFolder m_temp;
    test::TellingPlatform m_platform;
    test::TestApp m_running = test::make_test_app(m_platform, test::minimal_context());
};

TEST_F(Restart, StagingKeepsOnlyTheLatestPair) {
    const shell::ApplicationHandle& app = m_running.app;
    EXPECT_TRUE(stage_update(app, staged_description(app), content("MZ first")));
    updater::UpdateDescription second = staged_description(app);
    second.version = "1.2.4";
    EXPECT_TRUE(stage_update(app, second, content("MZ second")));
    ASSERT_TRUE(staged());
    EXPECT_EQ(staged()->description.version, "1.2.4");
    EXPECT_EQ(*staged()->installer, content("MZ second"));
}

TEST_F(Restart, WithNothingStagedTheProgramStartsAgainWithItsArguments) {
    // On the main thread, as a navigation of the page asks for it.
    EXPECT_EXIT(test::run_on_loop(m_platform, [&] { restart_to_update(m_running.app); }), ::testing::ExitedWithCode(0),
                "started velko-email --flag\n");
}

TEST_F(Restart, AStagedInstallerIsStartedAndTheProcessEnds) {
    stage_update(m_running.app, staged_description(m_running.app), content("MZ=1\n"));
    EXPECT_EXIT(restart_to_update(m_running.app), ::testing::ExitedWithCode(0),
                "started Velko Email-1.2.3-installer.exe /P /UPDATE /R /ARGS --flag\n");
}

TEST_F(Restart, TheStagedContentIsSharedNotCopied) {
    stage_update(m_running.app, staged_description(m_running.app), content("M"));
    const updater::ContentBuffer* kept = staged()->installer.get();
    restart_to_update(m_running.app);  // one byte is no installer: it comes back
    EXPECT_EQ(staged()->installer.get(), kept);
}

TEST_F(Restart, ContentThatIsNoInstallerChangesNothingAndStaysStaged) {
    stage_update(m_running.app, staged_description(m_running.app), content("PK not a zip"));
    restart_to_update(m_running.app);
    restart_to_update(m_running.app);  // and the next try finds the same pair
    ASSERT_TRUE(staged());
    EXPECT_EQ(*staged()->installer, content("PK not a zip"));
    EXPECT_FALSE(m_running.app.core().cleaned_up.load());
    EXPECT_EQ(temp_entries(), 0u);
}

// The clean-up has taken the window away when the installer does not start; rather than leave a
// process nobody can reach, the program starts afresh. Both ways an installer fails to start: the
// system refuses it, or it is a real Windows installer (binary, "MZ" then NUL bytes), which cannot
// run here and must not pass for a shell script that ends at once.
TEST_F(Restart, AnInstallerThatDoesNotStartAfterTheCleanUpRestartsTheProgram) {
    struct Failure {
        const char* name;
        bool refused;  // by the system; otherwise really started, and failing as a binary
        std::string_view content;
    };
    const Failure failures[] = {
        {"refused", true, "MZ=1\n"},
        {"a Windows binary", false, std::string_view("MZ\x90\0\3\0\0\0\4\0\0\0\xff\xff\0\0", 16)},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        m_platform.refused = failure.refused ? "-installer.exe" : "-never-";
        m_platform.really_started = failure.refused ? "-never-" : "-installer.exe";
        stage_update(m_running.app, staged_description(m_running.app), content(failure.content));
        EXPECT_EXIT(
            test::run_on_loop(m_platform, [&] {
                restart_to_update(m_running.app);
                std::fprintf(stderr, "came back\n");
                std::exit(3);
            }),
            ::testing::ExitedWithCode(0), "^started velko-email --flag\n$");
    }
}

TEST_F(Restart, RestartInTheUpdateReadyAnswerInstallsAndLaterDoesNothing) {
    stage_update(m_running.app, staged_description(m_running.app), content("MZ=1\n"));
    handle_update_ready_answer(m_running.app, false);
    EXPECT_FALSE(m_running.app.core().cleaned_up.load());
    EXPECT_EQ(temp_entries(), 0u);
    EXPECT_EXIT(handle_update_ready_answer(m_running.app, true), ::testing::ExitedWithCode(0),
                "started Velko Email-1.2.3-installer.exe /P /UPDATE /R /ARGS --flag\n");
}

TEST(RestartUnregistered, AMissingStagedPanics) {
    test::RecordingPlatform platform;
    test::TestApp running = test::make_test_app(platform, test::minimal_context());
    EXPECT_THROW(restart_to_update(running.app), Panic);
}

}  // namespace
}  // namespace velko::update_flow
