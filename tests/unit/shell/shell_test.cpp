/*
 * Checks how the shell is put together and how it lives and ends. ShellBuilder keeps one service
 * per name, StateStore holds one value per type, and run_shell starts services in order and ends
 * the process with the codes the death tests match. create_window orders the page scripts and
 * guards the web view handlers, and window requests from other threads are carried through the
 * event loop. NotingService appends to a caller-owned vector and also writes to standard error on
 * exit, because a death test can only match the child's exit code and its standard error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/panic.h"
#include "shell/builder.h"
#include "shell/page_bridge.h"
#include "shell/process.h"
#include "shell/window.h"
#include "support/test_app.h"

namespace velko::shell {
namespace {

using test::RecordedWindow;
using test::RecordingPlatform;
using ::testing::ElementsAre;

// A service that notes what the shell did with it.
class NotingService : public Service {
public:
    // An empty fail lets start succeed; any other text becomes the start error.
    NotingService(std::string name, std::vector<std::string>* notes, std::string fail = "")
        : m_name(std::move(name)), m_notes(notes), m_fail(std::move(fail)) {}
    const std::string& name() const override { return m_name; }
    Status start(const ApplicationHandle&, const nlohmann::ordered_json* settings) override {
        // settings is null when the config has no entry for this name; otherwise its dump is
        // appended, as in "start b {"k":1}".
        m_notes->push_back("start " + m_name + (settings ? " " + settings->dump() : ""));
        if (!m_fail.empty()) return make_error(m_fail);
        return Ok{};
    }
    // One script per service, which create_window places after the bridge script and before the
    // window's own.
    std::vector<std::string> page_scripts() const override { return {"/*" + m_name + "*/"}; }
    void on_window_created(const ApplicationHandle&, Window& window) override {
        m_notes->push_back("created " + window.label());
    }
    void on_exit(const ApplicationHandle&) override {
        m_notes->push_back("exit " + m_name);
        // The death test can only see this line on standard error, since the notes vector lives in
        // the child process.
        std::fprintf(stderr, "exit event reached %s\n", m_name.c_str());
    }

private:
    std::string m_name;
    std::vector<std::string>* m_notes;
    std::string m_fail;
};

std::vector<std::string> service_names(const ShellBuilder& builder) {
    std::vector<std::string> names;
    for (const auto& s : builder.services) names.push_back(s->name());
    return names;
}

TEST(ShellBuilder, AddingAServiceOfAKnownNameReplacesItAtTheEnd) {
    std::vector<std::string> notes;
    ShellBuilder builder = new_shell_builder();
    // dialog comes twice: the second replaces the first and moves to the end, which gives updater,
    // opener, dialog.
    for (const char* name : {"updater", "dialog", "opener", "dialog"}) {
        add_service(builder, std::make_unique<NotingService>(name, &notes));
    }
    EXPECT_THAT(service_names(builder), ElementsAre("updater", "opener", "dialog"));
}

TEST(StateStore, FindsValuesByTypeKeepsTheFirstAndPanicsForAMissingType) {
    StateStore store;
    // A second registration of the same type returns false and keeps 7; get_state for an absent
    // type throws Panic.
    EXPECT_TRUE(store.register_state<int>(7));
    EXPECT_FALSE(store.register_state<int>(9));
    EXPECT_EQ(store.get_state<int>(), 7);
    EXPECT_THROW(store.get_state<double>(), Panic);
}

ApplicationContext context_with_settings() {
    ApplicationContext context = test::minimal_context();
    // Settings are keyed by service name, so only b receives {"k":1}.
    context.config.service_settings["b"] = nlohmann::ordered_json{{"k", 1}};
    return context;
}

TEST(RunShell, StartsTheServicesInOrderWithTheirSettingsAndStopsAtTheFirstFailure) {
    std::vector<std::string> notes;
    RecordingPlatform platform;
    ShellBuilder builder = new_shell_builder();
    add_service(builder, std::make_unique<NotingService>("a", &notes));
    add_service(builder, std::make_unique<NotingService>("b", &notes, "refused"));
    add_service(builder, std::make_unique<NotingService>("c", &notes));
    // b fails, so c is never started, and the error wraps b's message with its name.
    Error error = run_shell(std::move(builder), context_with_settings(), platform);
    EXPECT_EQ(error.message, "failed to start the service \"b\": refused");
    EXPECT_THAT(notes, ElementsAre("start a", "start b {\"k\":1}"));
}

TEST(RunShell, AFailingPlatformIsTheBuildError) {
    RecordingPlatform platform;
    // The platform's init error is returned word for word as the run_shell error.
    platform.init_error = "cannot open display: :99";
    Error error = run_shell(new_shell_builder(), test::minimal_context(), platform);
    EXPECT_EQ(error.message, "cannot open display: :99");
}

class RunShellDeathTest : public ::testing::Test {
protected:
    // The threadsafe style re-executes the test binary for each death test, which these tests need
    // because they start threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RunShellDeathTest, ASetupErrorEndsTheProgramWith101AndTheSetupMessage) {
    EXPECT_EXIT(
        {
            RecordingPlatform platform;
            ShellBuilder builder = new_shell_builder();
            set_setup_handler(builder, [](const ApplicationHandle&) -> Status { return make_error("no folder"); });
            (void)run_shell(std::move(builder), test::minimal_context(), platform);
        },
        ::testing::ExitedWithCode(101),
        "panicked at .*\nFailed to setup app: error encountered during setup hook: no folder");
}

TEST_F(RunShellDeathTest, ClosingTheLastWindowEndsTheLoopWith0AfterTheExitEvent) {
    EXPECT_EXIT(
        {
            std::vector<std::string> notes;
            RecordingPlatform platform;
            ShellBuilder builder = new_shell_builder();
            add_service(builder, std::make_unique<NotingService>("keeper", &notes));
            set_setup_handler(builder, [&platform](const ApplicationHandle& app) -> Status {
                Result<Url> url = parse_url("https://mail.example.com/signin");
                Result<Window> window = create_window(new_window_description(app, "main", *url));
                if (!window) return window.error();
                // Posted, so the close runs once the loop is running after setup has returned;
                // closing the only window ends the loop with 0 after the exit event reached the
                // service.
                platform.post([&platform] { platform.request_close("main"); });
                return Ok{};
            });
            (void)run_shell(std::move(builder), test::minimal_context(), platform);
        },
        ::testing::ExitedWithCode(0), "exit event reached keeper");
}

// Tells on standard error what it starts and which windows were still there then.
class TellingPlatform : public RecordingPlatform {
public:
    Status spawn_detached(const std::string& program, const std::vector<std::string>& args) override {
        RecordedWindow* main = window("main");
        std::fprintf(stderr, "spawned %s %s %s, main %s\n", program.c_str(), args.at(0).c_str(),
                     args.at(1).c_str(), main && main->destroyed ? "destroyed" : "alive");
        return Ok{};
    }
};

void restart_test_program(bool from_other_thread) {
    char arg0[] = "velko-email", arg1[] = "--flag";
    char* argv[] = {arg0, arg1};
    // Records argv so that the restart can start the program again with "velko-email --flag".
    record_program_arguments(2, argv);
    TellingPlatform platform;
    ShellBuilder builder = new_shell_builder();
    set_setup_handler(builder, [from_other_thread](const ApplicationHandle& app) -> Status {
        if (!create_window(new_window_description(app, "main", *parse_url("https://a.example/")))) {
            return make_error("no window");
        }
        // In the main-thread case restart_program is called inline first; the detached call covers
        // a request from another thread.
        if (!from_other_thread) restart_program(app);
        std::thread([app] { restart_program(app); }).detach();
        return Ok{};
    });
    (void)run_shell(std::move(builder), test::minimal_context(), platform);
}

TEST_F(RunShellDeathTest, ARestartCleansUpStartsTheProgramAgainWithItsArgumentsAndExits) {
    // Both cases must print the same spawn line and exit with 0.
    const char* expected = "spawned /opt/velko/velko-email velko-email --flag, main destroyed";
    EXPECT_EXIT(restart_test_program(false), ::testing::ExitedWithCode(0), expected);
    EXPECT_EXIT(restart_test_program(true), ::testing::ExitedWithCode(0), expected);
}

TEST(CreateWindow, PutsTheBridgeThenTheServicesScriptsFirstAndShowsTheWindowAfterTheServicesSawIt) {
    std::vector<std::string> notes;
    RecordingPlatform platform;
    std::vector<std::unique_ptr<Service>> services;
    services.push_back(std::make_unique<NotingService>("keeper", &notes));
    test::TestApp t = test::make_test_app(platform, test::minimal_context(), std::move(services));
    const ApplicationHandle& app = t.app;
    test::run_on_loop(platform, [&] {
        WindowDescription d = new_window_description(app, "main", *parse_url("https://mail.example.com/signin"));
        add_page_script(d, "own();");
        ASSERT_TRUE(create_window(std::move(d)));
        // A second window with an existing label is refused.
        EXPECT_FALSE(create_window(new_window_description(app, "main", *parse_url("https://x.example/"))));
    });
    test::RecordedWindow* window = platform.window("main");
    ASSERT_NE(window, nullptr);
    // The bridge script, built from the invoke key and the labels, comes first, then each
    // service's script, then the window's own.
    EXPECT_THAT(window->window_spec.page_scripts,
                ElementsAre(bridge_page_script(app.core().invoke_key, {"main", "main"}), "/*keeper*/", "own();"));
    EXPECT_EQ(window->window_spec.url, "https://mail.example.com/signin");
    EXPECT_EQ(window->window_spec.data_folder, "/tmp/velko-recording/data/email.velko.desktop");
    // The service saw the window created, and show is the only action logged on the window.
    EXPECT_THAT(notes, ElementsAre("start keeper", "created main"));
    EXPECT_THAT(window->log, ElementsAre("show"));
}

TEST(CreateWindow, AddressesThatDoNotParseNeverReachTheHandlers) {
    RecordingPlatform platform;
    test::TestApp t = test::make_test_app(platform, test::minimal_context());
    const ApplicationHandle& app = t.app;
    int calls = 0;
    test::run_on_loop(platform, [&] {
        WindowDescription d = new_window_description(app, "main", *parse_url("https://mail.example.com/"));
        set_navigation_handler(d, [&](const ApplicationHandle&, const Url&) { ++calls; return false; });
        set_new_window_handler(d, [&](const ApplicationHandle&, const Url&) {
            ++calls;
            return platform::NewWindowVerdict::Allow;
        });
        set_download_handler(d, [&](const Url&, std::string&) { ++calls; return true; });
        ASSERT_TRUE(create_window(std::move(d)));
    });
    const platform::WebViewHandlers& h = platform.window("main")->window_spec.handlers;
    std::string destination = "/tmp/x";
    // Addresses that fail to parse get fixed verdicts without reaching the handlers: navigation is
    // allowed, while new windows and downloads are denied.
    EXPECT_EQ(h.on_navigation("https://exa mple.com/"), platform::NavigationVerdict::Allow);
    EXPECT_EQ(h.on_new_window("http://[::1"), platform::NewWindowVerdict::Deny);
    EXPECT_EQ(h.on_download("https://a b/", destination), platform::DownloadVerdict::Deny);
    EXPECT_EQ(calls, 0);
    // A parsable address reaches the handler, whose false becomes Deny.
    EXPECT_EQ(h.on_navigation("https://mail.example.com/x"), platform::NavigationVerdict::Deny);
    EXPECT_EQ(h.on_new_window("https://other.example/"), platform::NewWindowVerdict::Allow);
    EXPECT_EQ(calls, 2);
}

TEST(WindowRequests, FromAnotherThreadRunOnTheMainThreadAndWait) {
    RecordingPlatform platform;
    test::TestApp t = test::make_test_app(platform, test::minimal_context());
    const ApplicationHandle& app = t.app;
    Result<platform::PhysicalSize> size = make_error("not asked");
    std::thread asker;
    // Runs the loop directly, so the asker thread must end it by posting quit_event_loop.
    platform.run_event_loop([&] {
        ASSERT_TRUE(create_window(new_window_description(app, "main", *parse_url("https://mail.example.com/"))));
        asker = std::thread([&] {
            Window window = *find_window(app, "main");
            EXPECT_TRUE(set_window_size(window, {1000, 700}));
            size = get_outer_window_size(window);
            EXPECT_TRUE(evaluate_script(window, "x()"));
            // Posted after the requests, so the loop ends only once the asker's calls have been
            // answered.
            platform.post([&] { platform.quit_event_loop(0); });
        });
    });
    asker.join();
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (platform::PhysicalSize{1000, 700}));
    EXPECT_THAT(platform.window("main")->scripts, ElementsAre("x()"));
    // Once the loop has ended, a request from another thread fails instead of hanging.
    Window window(app, "main");
    // The request runs on another thread after the loop has ended and must fail instead of
    // waiting.
    std::thread late([&] { EXPECT_FALSE(get_outer_window_size(window)); });
    late.join();
}

TEST(CenterWindow, PlacesTheOuterRectangleInTheMiddleOfTheWorkArea) {
    RecordingPlatform platform;
    test::TestApp t = test::make_test_app(platform, test::minimal_context());
    const ApplicationHandle& app = t.app;
    test::run_on_loop(platform, [&] {
        Window window = *create_window(new_window_description(app, "main", *parse_url("https://a.example/")));
        ASSERT_TRUE(set_window_size(window, {1000, 600}));
        // For a 1000 by 600 window in a 1920 by 1040 work area at the origin, x is (1920-1000)/2 =
        // 460 and y is (1040-600)/2 = 220.
        ASSERT_TRUE(center_window(window));
    });
    // Work area 1920 by 1040 at the origin.
    EXPECT_EQ(platform.window("main")->position, (platform::PhysicalPosition{460, 220}));
}

}  // namespace
}  // namespace velko::shell
