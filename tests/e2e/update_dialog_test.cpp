// The update as the user meets it: the page asks for a check ("velko:check-updates") and the
// program answers in message dialogs, read through the accessibility bus and answered with
// xdotool; "Restart" starts the staged installer and the program ends; "velko:restart" with
// nothing staged starts the program again.
#include "support/eventually.h"
#include "harness/dialog_window.h"
#include "harness/e2e_fixture.h"
#include "harness/program_processes.h"
#include "harness/update_offer.h"
#include "support/file_contents.h"

#include <filesystem>
#include <thread>

namespace velko::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* OWN_VERSION = "0.1.28";
constexpr const char* NEWER_VERSION = "0.1.29";
constexpr size_t INSTALLER_SIZE = 256 * 1024;
constexpr const char* WINDOW_STATE =
    "{\"main\": {\"width\": 1000, \"height\": 700, \"x\": 100, \"y\": 80, \"prev_x\": 100, \"prev_y\": 80, "
    "\"maximized\": false, \"visible\": true, \"decorated\": true, \"fullscreen\": false}}";
const std::vector<std::string> PROGRAM_ARGUMENTS = {"--first", "two words"};

const std::string MESSAGE_TITLE = "Velko Email";
const std::string READY_TITLE = "Update ready";
const std::string READY_TEXT = std::string("Version ") + NEWER_VERSION + " is ready. Restart Velko Email to use it.";
const std::vector<std::string> OK_BUTTON = {"OK"};
const std::vector<std::string> READY_BUTTONS = {"Restart", "Later"};

class UpdateDialogTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_desktop({1920, 1080}, WindowManager::openbox));
        std::filesystem::create_directories(m_sandbox->app_config_folder());
        test::write_file(window_state_file().string(), WINDOW_STATE);
        m_service.serve_as_sign_in_page("update_commands.html");
    }

    // A program that started itself again is no child of the test: it is ended here.
    void TearDown() override {
        for (pid_t pid : running_programs(*m_sandbox, m_program_file)) {
            if (!m_program || pid != m_program->pid()) end_process_group(pid);
        }
    }

    void offer_installer(bool tampered) {
        auto installer = make_signed_installer(m_sandbox->root(), record(), INSTALLER_SIZE, NEWER_VERSION);
        ASSERT_TRUE(installer) << installer.error().message;
        std::string served = installer->content;
        if (tampered) served[served.size() / 2] ^= 1;
        m_service.offer_update(NEWER_VERSION, served, installer->signature);
    }

    // Starts the program with arguments of its own and waits for its page and its window. Its
    // silent check at start goes ahead once the page listens for what it publishes.
    void start_program() {
        m_service.hold_update_endpoint();
        auto program = launch_program(PROGRAM_ARGUMENTS);
        ASSERT_TRUE(program) << program.error().message;
        m_program.emplace(std::move(*program));
        auto loaded = report_with("loaded");
        ASSERT_TRUE(loaded) << loaded.error().message;
        m_service.release_update_endpoint();
        auto window = main_window();
        ASSERT_TRUE(window) << window.error().message;
        m_known_windows = {window->id()};
    }

    // The next report of the page that holds `key`; the page's other reports before it are
    // passed over.
    Result<nlohmann::json> report_with(const std::string& key) {
        for (;;) {
            auto report = next_report();
            if (!report || report->contains(key)) return report;
        }
    }

    // Has the page go to `address` and waits until it is on its way.
    void go_to(const std::string& address) {
        m_service.send_page_command(address);
        auto going = report_with("going");
        ASSERT_TRUE(going) << going.error().message;
        ASSERT_EQ(going->value("going", "?"), address);
    }

    // Waits for the next dialog titled `title`; use with ASSERT_NO_FATAL_FAILURE.
    void expect_dialog(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
                       std::optional<DialogWindow>& shown) {
        auto dialog = wait_for_dialog(title, m_known_windows, session_env(), WINDOW_LIMIT);
        ASSERT_TRUE(dialog) << dialog.error().message << "\n" << program_stderr(1);
        m_known_windows.push_back(dialog->window.id());
        EXPECT_EQ(dialog->texts, std::vector<std::string>{text});
        EXPECT_EQ(dialog->button_names(), buttons);
        // What the accessibility bus says is also on the screen.
        auto drawn = wait_until_drawn(dialog->window);
        EXPECT_TRUE(drawn) << title << ": " << drawn.error().message;
        shown.emplace(std::move(*dialog));
    }

    void answer_with_key(const DialogWindow& dialog, const std::string& key) {
        ASSERT_TRUE(dialog.window.press_keys(key));
        ASSERT_TRUE(wait_until_closed(dialog, session_env(), WINDOW_LIMIT));
    }

    void wait_for_update_queries(int count) {
        test::eventually([&] { return m_service.update_queries() >= count; }, REPORT_LIMIT);
        ASSERT_GE(m_service.update_queries(), count);
    }

    std::filesystem::path record() const { return m_sandbox->root() / "installer-arguments.txt"; }
    std::string installer_record() const {
        return std::filesystem::exists(record()) ? test::read_file(record().string()) : std::string();
    }
    std::filesystem::path window_state_file() const { return m_sandbox->app_config_folder() / ".window-state.json"; }
    std::string window_state() const { return test::read_file(window_state_file().string()); }

    std::optional<test::ChildProcess> m_program;
    std::vector<std::string> m_known_windows;
};

// What the endpoint and the installer do before the page asks for a check, and what the check
// that the page asks for then shows.
enum class Offer { nothing, failure, from_start, tampered_from_start, after_first_check };
enum class Before { first_check, installer_requested, download_failed };

struct ShownMessage {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
};

struct CheckCase {
    const char* name;
    Offer offer;
    Before before;
    std::vector<ShownMessage> dialogs;
    int queries;  // the endpoint's, the silent check at start included
};

// Names the case in gtest's messages.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

const std::string AVAILABLE = std::string("Version ") + NEWER_VERSION + " is available. It's downloading now.";

const CheckCase CHECK_CASES[] = {
    {"NoNewerVersion", Offer::nothing, Before::first_check,
     {{MESSAGE_TITLE, std::string("You have the newest version, ") + OWN_VERSION + ".", OK_BUTTON}}, 2},
    {"TheCheckFails", Offer::failure, Before::first_check,
     {{MESSAGE_TITLE, "Couldn't check for updates. Try again in a moment.", OK_BUTTON}}, 2},
    {"ANewerVersionDownloadsAndIsReady", Offer::after_first_check, Before::first_check,
     {{MESSAGE_TITLE, AVAILABLE, OK_BUTTON}, {READY_TITLE, READY_TEXT, READY_BUTTONS}}, 2},
    {"ADownloadIsUnderWay", Offer::from_start, Before::installer_requested,
     {{MESSAGE_TITLE, std::string("Version ") + NEWER_VERSION + " is downloading.", OK_BUTTON}}, 1},
    {"TheDownloadFails", Offer::tampered_from_start, Before::download_failed,
     {{MESSAGE_TITLE, AVAILABLE, OK_BUTTON}, {MESSAGE_TITLE, "The update didn't download. Try again in a moment.",
                                             OK_BUTTON}},
     2},
};

class UpdateCheckDialogTest : public UpdateDialogTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(UpdateCheckDialogTest, ACheckThePageAsksForAnswersInDialogs) {
    const CheckCase& c = GetParam();
    if (c.offer == Offer::failure) m_service.fail_update_endpoint();
    if (c.offer == Offer::from_start || c.offer == Offer::tampered_from_start) {
        ASSERT_NO_FATAL_FAILURE(offer_installer(c.offer == Offer::tampered_from_start));
    }
    if (c.before == Before::installer_requested) m_service.hold_installer();
    ASSERT_NO_FATAL_FAILURE(start_program());

    // The silent check at start has had its answer, or its download is under way, or failed.
    ASSERT_NO_FATAL_FAILURE(wait_for_update_queries(1));
    if (c.before == Before::installer_requested) {
        test::eventually([&] { return m_service.installer_requests() > 0; }, REPORT_LIMIT);
        ASSERT_EQ(m_service.installer_requests(), 1);
    }
    if (c.before == Before::download_failed) {
        auto cleared = report_with("update");
        ASSERT_TRUE(cleared) << cleared.error().message;
        ASSERT_TRUE((*cleared)["update"].is_null()) << cleared->dump();
    }
    if (c.offer == Offer::after_first_check) {
        ASSERT_NO_FATAL_FAILURE(offer_installer(false));
    }

    // The installer waits while the first dialog is open, so that the dialogs come one at a time.
    m_service.hold_installer();
    ASSERT_NO_FATAL_FAILURE(go_to("velko:check-updates"));
    for (size_t i = 0; i < c.dialogs.size(); ++i) {
        const ShownMessage& expected = c.dialogs[i];
        std::optional<DialogWindow> dialog;
        ASSERT_NO_FATAL_FAILURE(expect_dialog(expected.title, expected.text, expected.buttons, dialog));
        // OK for a message; Esc, which does nothing, for "Update ready".
        ASSERT_NO_FATAL_FAILURE(answer_with_key(*dialog, expected.title == READY_TITLE ? "Escape" : "Return"));
        if (i == 0) m_service.release_installer();
    }
    EXPECT_EQ(m_service.update_queries(), c.queries);
    EXPECT_TRUE(m_program->running()) << program_stderr(1);
    EXPECT_FALSE(std::filesystem::exists(record()));
}

INSTANTIATE_TEST_SUITE_P(Situations, UpdateCheckDialogTest, ::testing::ValuesIn(CHECK_CASES),
                         [](const ::testing::TestParamInfo<CheckCase>& param) { return param.param.name; });

TEST_F(UpdateDialogTest, AStagedUpdateWaitsThroughEscAndLaterAndRestartStartsTheInstaller) {
    ASSERT_NO_FATAL_FAILURE(offer_installer(false));
    ASSERT_NO_FATAL_FAILURE(start_program());
    auto staged = report_with("update");
    ASSERT_TRUE(staged) << staged.error().message;
    ASSERT_EQ((*staged)["update"]["done"], 1) << staged->dump();

    // Each check now offers the restart without asking the endpoint; Esc and "Later" leave the
    // program running, and the next check offers it again.
    for (const char* answer : {"Escape", "Later"}) {
        SCOPED_TRACE(answer);
        ASSERT_NO_FATAL_FAILURE(go_to("velko:check-updates"));
        std::optional<DialogWindow> dialog;
        ASSERT_NO_FATAL_FAILURE(expect_dialog(READY_TITLE, READY_TEXT, READY_BUTTONS, dialog));
        if (std::string(answer) == "Escape") {
            ASSERT_NO_FATAL_FAILURE(answer_with_key(*dialog, "Escape"));
        } else {
            ASSERT_TRUE(dialog->click_button("Later"));
            ASSERT_TRUE(wait_until_closed(*dialog, session_env(), WINDOW_LIMIT));
        }
        EXPECT_TRUE(m_program->running()) << program_stderr(1);
    }
    EXPECT_EQ(m_service.update_queries(), 1);

    // Enter in a fresh dialog takes "Restart".
    ASSERT_NO_FATAL_FAILURE(go_to("velko:check-updates"));
    std::optional<DialogWindow> dialog;
    ASSERT_NO_FATAL_FAILURE(expect_dialog(READY_TITLE, READY_TEXT, READY_BUTTONS, dialog));
    EXPECT_FALSE(std::filesystem::exists(record()));
    ASSERT_TRUE(dialog->window.press_keys("Return"));
    EXPECT_EQ(m_program->wait_for_exit(EXIT_LIMIT), std::optional<int>(0)) << program_stderr(1);

    // The installer runs on its own and writes its arguments.
    const std::string expected = "/P\n/UPDATE\n/R\n/ARGS\n--first\ntwo words\n";
    test::eventually([&] { return installer_record() == expected; }, EXIT_LIMIT);
    EXPECT_EQ(installer_record(), expected);
    EXPECT_EQ(window_state(), WINDOW_STATE);
    EXPECT_TRUE(running_programs(*m_sandbox).empty());
}

TEST_F(UpdateDialogTest, RestartWithNothingStagedStartsTheProgramAgainWithTheSameArguments) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    std::vector<pid_t> before = running_programs(*m_sandbox);
    ASSERT_EQ(before, std::vector<pid_t>{m_program->pid()});
    int sign_ins = m_service.sign_in_requests();

    ASSERT_NO_FATAL_FAILURE(go_to("velko:restart"));
    EXPECT_EQ(m_program->wait_for_exit(EXIT_LIMIT), std::optional<int>(0)) << program_stderr(1);
    EXPECT_EQ(window_state(), WINDOW_STATE);

    // A new process of the program, with the same arguments, loads the page again and shows its
    // own window.
    auto restarted = wait_for_new_program(*m_sandbox, before, EXIT_LIMIT);
    ASSERT_TRUE(restarted) << restarted.error().message;
    auto loaded = report_with("loaded");
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_GT(m_service.sign_in_requests(), sign_ins);
    // The old window went with its process (the new one may even get the same X id).
    auto window = main_window();
    ASSERT_TRUE(window) << window.error().message;
    auto owner = window->owner_pid();
    ASSERT_TRUE(owner) << owner.error().message;
    EXPECT_EQ(*owner, *restarted);
    auto arguments = command_line(*restarted);
    ASSERT_TRUE(arguments) << arguments.error().message;
    EXPECT_EQ(std::vector<std::string>(arguments->begin() + 1, arguments->end()), PROGRAM_ARGUMENTS);
    EXPECT_EQ(running_programs(*m_sandbox), std::vector<pid_t>{*restarted});

    end_process_group(*restarted);
    EXPECT_TRUE(running_programs(*m_sandbox).empty());
}

// A package upgrade replaces the executable while the program runs (the new file is renamed over
// the old one, which is deleted). The restart starts what the path holds now.
TEST_F(UpdateDialogTest, RestartAfterAnUpgradeReplacedTheExecutableStartsTheNewOne) {
    const std::filesystem::path folder = m_sandbox->root() / "bin";
    std::filesystem::create_directories(folder);
    const std::filesystem::path installed = folder / "velko-email";
    const std::filesystem::path build = m_program_file;
    std::filesystem::copy_file(build, installed);
    std::filesystem::permissions(installed, std::filesystem::perms::owner_all);
    m_program_file = installed;
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_EQ(running_programs(*m_sandbox, installed), std::vector<pid_t>{m_program->pid()});

    const std::filesystem::path upgrade = folder / "velko-email.new";
    std::filesystem::copy_file(build, upgrade);
    std::filesystem::permissions(upgrade, std::filesystem::perms::owner_all);
    std::filesystem::rename(upgrade, installed);
    ASSERT_TRUE(running_programs(*m_sandbox, installed).empty());

    ASSERT_NO_FATAL_FAILURE(go_to("velko:restart"));
    EXPECT_EQ(m_program->wait_for_exit(EXIT_LIMIT), std::optional<int>(0)) << program_stderr(1);
    auto restarted = wait_for_new_program(*m_sandbox, installed, {m_program->pid()}, EXIT_LIMIT);
    ASSERT_TRUE(restarted) << restarted.error().message;
    auto loaded = report_with("loaded");
    ASSERT_TRUE(loaded) << loaded.error().message;
    end_process_group(*restarted);
}

}  // namespace
}  // namespace velko::e2e
