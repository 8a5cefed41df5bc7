#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/panic.h"
#include "embedded/window_scripts.h"
#include "services/services.h"
#include "shell/window.h"
#include "support/telling_platform.h"
#include "support/temp_folder.h"
#include "support/test_app.h"
#include "update_flow/restart.h"
#include "update_flow/update_state.h"
#include "window/main_window.h"
#include "window/zoom_level.h"

namespace velko::window {
namespace {

using platform::PhysicalSize;
using test::RecordingPlatform;
using ::testing::ElementsAre;

using TempFolder = test::TempFolder;

void write_zoom_file(const std::string& config_dir, const std::string& content) {
    std::filesystem::create_directories(config_dir + "/email.velko.desktop");
    std::ofstream(config_dir + "/email.velko.desktop/zoom-1", std::ios::binary) << content;
}

// Stands in for the window-state keeper: gives the window a restored inner size as it is created.
class RestoringService : public shell::Service {
public:
    explicit RestoringService(PhysicalSize size) : m_size(size) {}
    const std::string& name() const override { return m_name; }
    Status start(const shell::ApplicationHandle&, const nlohmann::ordered_json*) override { return Ok{}; }
    void on_window_created(const shell::ApplicationHandle&, shell::Window& window) override {
        (void)shell::set_window_size(window, m_size);
    }

private:
    std::string m_name = "window-state";
    PhysicalSize m_size;
};

struct SetupRun {
    Status result = Ok{};
    double zoom_state = 0;
    std::vector<std::string> log;  // window "main"'s, when the set-up has run
    int update_thread_starts = 0;
    // The program, kept while the test looks at its window: its windows go with it.
    std::optional<test::TestApp> program;
};

// The update thread's start for the set-ups of these tests: it starts no thread, which would
// outlive the test's platform, and counts the calls.
UpdateThreadStart counting_start(int& starts) {
    return [&starts](const shell::ApplicationHandle&) { ++starts; };
}

constexpr const char* SIGN_IN_ADDRESS = "https://mail.example.com/signin";

// A context that names the address window "main" opens, as the built-in one does.
shell::ApplicationContext context_with_sign_in() {
    shell::ApplicationContext context = test::minimal_context();
    context.config.program.sign_in_url = *parse_url(SIGN_IN_ADDRESS);
    return context;
}

// Runs the set-up on the recording platform's loop, as the shell does at its first event.
SetupRun run_setup(RecordingPlatform& platform, std::vector<std::unique_ptr<shell::Service>> services = {},
                   shell::ApplicationContext context = context_with_sign_in()) {
    SetupRun run;
    run.program = test::make_test_app(platform, std::move(context), std::move(services));
    const shell::ApplicationHandle& app = run.program->app;
    test::run_on_loop(platform, [&] {
        run.result = setup_main_window(app, counting_start(run.update_thread_starts));
        if (ZoomLevel* zoom = app.core().states.try_get_state<ZoomLevel>()) run.zoom_state = *zoom->level.lock();
    });
    if (test::RecordedWindow* window = platform.window("main")) run.log = window->log;
    return run;
}

TEST(MainWindow, IsDescribedWithItsLabelTitleSizesScriptsAndNoFrame) {
    TempFolder home;
    RecordingPlatform platform;
    platform.config_dir = home.path();
    SetupRun run = run_setup(platform);
    ASSERT_TRUE(run.result);
    test::RecordedWindow* window = platform.window("main");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->window_spec.title, "Velko Email");
    EXPECT_EQ(window->window_spec.inner_size.width, 1372);
    EXPECT_EQ(window->window_spec.inner_size.height, 848);
    ASSERT_TRUE(window->window_spec.min_inner_size);
    EXPECT_EQ(window->window_spec.min_inner_size->width, 380);
    EXPECT_EQ(window->window_spec.min_inner_size->height, 500);
    EXPECT_FALSE(window->window_spec.decorations);
    // The bridge's script comes first, ahead of the services' and the window's own.
    EXPECT_THAT(window->window_spec.page_scripts,
                ElementsAre(::testing::HasSubstr("__ORVAN_INTERNALS__"), "window.velkoDesktop=\"0.1.28\"", std::string(scripts::LINK_CLICK_JS),
                            std::string(scripts::ZOOM_KEYS_JS), std::string(scripts::CAPTION_BAR_JS)));
    EXPECT_EQ(window->window_spec.url, SIGN_IN_ADDRESS);
    // Downloads all go ahead, at the destination the web view proposed.
    std::string destination = "/home/u/Downloads/a.pdf";
    EXPECT_EQ(window->window_spec.handlers.on_download("https://mail.example.com/a.pdf", destination),
              platform::DownloadVerdict::Allow);
    EXPECT_EQ(destination, "/home/u/Downloads/a.pdf");
}

TEST(MainWindow, IsNotCreatedWithoutASignInAddressInTheContext) {
    TempFolder home;
    RecordingPlatform platform;
    platform.config_dir = home.path();
    SetupRun run = run_setup(platform, {}, test::minimal_context());
    EXPECT_FALSE(run.result);
    EXPECT_EQ(platform.window("main"), nullptr);
}

TEST(MainWindow, RegistersEmptyUpdateStatesBeforeItStartsTheUpdateThreadOnce) {
    TempFolder home;
    RecordingPlatform platform;
    platform.config_dir = home.path();
    test::TestApp t = test::make_test_app(platform, context_with_sign_in());
    int starts = 0;
    bool states_were_there = false;
    bool window_was_there = true;
    UpdateThreadStart start = [&](const shell::ApplicationHandle& app) {
        ++starts;
        states_were_there = app.core().states.try_get_state<update_flow::Ready>() != nullptr &&
                            app.core().states.try_get_state<update_flow::Staged>() != nullptr;
        window_was_there = platform.window("main") != nullptr;
    };
    test::run_on_loop(platform, [&] { ASSERT_TRUE(setup_main_window(t.app, start)); });
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(states_were_there);
    EXPECT_FALSE(window_was_there);
    EXPECT_FALSE(t.app.get_state<update_flow::Ready>().status.lock()->has_value());
    EXPECT_FALSE(t.app.get_state<update_flow::Staged>().update.lock()->has_value());
}

struct ZoomCase {
    const char* name;
    std::optional<std::string> file;  // nothing: no file at all
    double level;                     // NaN compares by isnan
    const char* web_view_log;         // what the web view made of it
};

TEST(MainWindow, RestoresTheZoomLevelFromTheFileWithoutARangeCheck) {
    const ZoomCase cases[] = {
        {"missing", std::nullopt, 1.0, "set_zoom 1"},
        {"plain", "1.5", 1.5, "set_zoom 1.5"},
        {"blanks and line end", "  1.5\n", 1.5, "set_zoom 1.5"},
        {"not a number", "abc", 1.0, "set_zoom 1"},
        {"empty", "", 1.0, "set_zoom 1"},
        {"not UTF-8", "1.5\xff", 1.0, "set_zoom 1"},
        {"above the zoom bound", "3", 3.0, "set_zoom 3"},
        {"negative", "-1", -1.0, "set_zoom refused"},
        {"not-a-number word", "NaN", NAN, "set_zoom refused"},
        {"written by a zoom step", "1.2000000000000002", 1.2000000000000002, "set_zoom 1.2000000000000002"},
    };
    for (const ZoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder home;
        if (c.file) write_zoom_file(home.path(), *c.file);
        RecordingPlatform platform;
        platform.config_dir = home.path();
        SetupRun run = run_setup(platform);
        ASSERT_TRUE(run.result);
        if (std::isnan(c.level)) {
            EXPECT_TRUE(std::isnan(run.zoom_state));
        } else {
            EXPECT_EQ(run.zoom_state, c.level);
        }
        EXPECT_THAT(platform.window("main")->log, ::testing::Contains(c.web_view_log));
    }
}

struct FitCase {
    const char* name;
    double scale;
    std::optional<PhysicalSize> restored;  // inner size the keeper restores
    PhysicalSize frame;                    // outer size less inner size
    std::vector<std::string> log;          // the window's log after "show"
};

// The outer size decides whether the window fits; the size set is the inner one, and a
// dimension that fits keeps its outer value.
TEST(MainWindow, IsShrunkToTheWorkAreaAndCentredOnlyWhenItDoesNotFit) {
    const PhysicalSize none{0, 0};
    const PhysicalSize frame{12, 36};
    const FitCase cases[] = {
        {"fits at 100 %", 1.0, std::nullopt, frame, {"show", "set_zoom 1"}},
        {"150 % scale: 2058 by 1272 physical", 1.5, std::nullopt, none,
         {"show", "set_zoom 1", "set_inner_size 1920x1040", "set_outer_position 0,0"}},
        {"150 % scale with a frame", 1.5, std::nullopt, frame,
         {"show", "set_zoom 1", "set_inner_size 1920x1040", "set_outer_position -6,-18"}},
        {"restored 2000 by 1200", 1.0, PhysicalSize{2000, 1200}, none,
         {"set_inner_size 2000x1200", "show", "set_zoom 1", "set_inner_size 1920x1040",
          "set_outer_position 0,0"}},
        {"only the height exceeds", 1.0, PhysicalSize{1000, 1100}, none,
         {"set_inner_size 1000x1100", "show", "set_zoom 1", "set_inner_size 1000x1040",
          "set_outer_position 460,0"}},
        {"the inner size fits, the frame makes it too tall", 1.0, PhysicalSize{1000, 1020}, frame,
         {"set_inner_size 1000x1020", "show", "set_zoom 1", "set_inner_size 1012x1040",
          "set_outer_position 448,-18"}},
        {"the inner size fits, the frame makes it too large", 1.0, PhysicalSize{1910, 1030}, frame,
         {"set_inner_size 1910x1030", "show", "set_zoom 1", "set_inner_size 1920x1040",
          "set_outer_position -6,-18"}},
        {"fits with its frame", 1.0, PhysicalSize{1900, 1000}, frame,
         {"set_inner_size 1900x1000", "show", "set_zoom 1"}},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder home;
        RecordingPlatform platform;
        platform.config_dir = home.path();
        platform.set_monitors({test::full_hd_monitor(c.scale)});
        platform.window_frame = c.frame;
        std::vector<std::unique_ptr<shell::Service>> services;
        if (c.restored) services.push_back(std::make_unique<RestoringService>(*c.restored));
        SetupRun run = run_setup(platform, std::move(services));
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.log, c.log);
    }
}

struct FailureCase {
    const char* name;
    std::function<void(RecordingPlatform&)> arrange;
    const char* error;
};

TEST(MainWindow, SetupFailuresAreReturned) {
    const FailureCase cases[] = {
        {"no configuration folder", [](RecordingPlatform& p) { p.config_dir.reset(); },
         "unknown path: the user's configuration folder cannot be determined"},
        {"window cannot be created", [](RecordingPlatform& p) { p.create_window_error = "no web view"; },
         "no web view"},
        {"monitor unknown", [](RecordingPlatform& p) { p.window_faults.current_monitor = true; },
         "monitor unavailable"},
        {"outer size unknown", [](RecordingPlatform& p) { p.window_faults.outer_size = true; },
         "outer size unavailable"},
        {"resize fails", [](RecordingPlatform& p) {
             p.set_monitors({test::full_hd_monitor(1.5)});
             p.window_faults.set_inner_size = true;
         }, "resize refused"},
        {"centring fails", [](RecordingPlatform& p) {
             p.set_monitors({test::full_hd_monitor(1.5)});
             p.window_faults.set_outer_position = true;
         }, "move refused"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder home;
        RecordingPlatform platform;
        platform.config_dir = home.path();
        c.arrange(platform);
        SetupRun run = run_setup(platform);
        ASSERT_FALSE(run.result);
        EXPECT_EQ(run.result.error().message, c.error);
    }
}

TEST(MainWindow, OnNoMonitorTheSetupSucceedsWithoutFitting) {
    TempFolder home;
    RecordingPlatform platform;
    platform.config_dir = home.path();
    platform.set_monitors({test::full_hd_monitor(1.5)});
    platform.window_faults.no_monitor = true;
    SetupRun run = run_setup(platform);
    ASSERT_TRUE(run.result);
    EXPECT_THAT(run.log, ElementsAre("show", "set_zoom 1"));
}

// Its handlers, the retry of a failed load among them, keep no share of the program: without a
// clean-up the program goes with its last handle, and window "main" with it.
TEST(MainWindow, KeepsNoShareOfTheProgram) {
    TempFolder home;
    RecordingPlatform platform;
    platform.config_dir = home.path();
    std::weak_ptr<shell::AppCore> core;
    {
        auto shared = std::make_shared<shell::AppCore>(platform, context_with_sign_in());
        core = shared;
        test::TestApp t{shell::ApplicationHandle(std::move(shared))};
        int starts = 0;
        test::run_on_loop(platform, [&] { ASSERT_TRUE(setup_main_window(t.app, counting_start(starts))); });
        // The failed page waits to be loaded again.
        ASSERT_TRUE(platform.window("main")->window_spec.handlers.on_load_failed(SIGN_IN_ADDRESS));
    }
    EXPECT_TRUE(core.expired());
    test::RecordedWindow& window = *platform.window("main");
    EXPECT_FALSE(window.destroyed);
    EXPECT_FALSE(window.window_spec.handlers.on_navigation);
}

// The roads on which window "main" is destroyed while its own handler runs.
struct DestroyedFromItsHandler {
    const char* name;
    const char* staged;          // the staged installer, "" for none
    const char* refused;         // the programs that fail to start, by the end of their path
    const char* address;         // where the page of window "main" navigates
    bool answer_restart;         // the update dialog that shows is answered "Restart"
    const char* started;         // what the process started before it ended
};

constexpr const char* STARTED_AGAIN = "^started velko-email --flag\n$";
constexpr const char* STARTED_INSTALLER = "^started Velko Email-1.2.3-installer.exe /P /UPDATE /R /ARGS --flag\n$";

// In the process of a death test: window "main" made by the set-up, an update staged as the
// row says, and the page's navigation to the row's address. Only the end of the process ends
// this; a watchdog ends a process that goes on with 4.
void navigate_window_main(const DestroyedFromItsHandler& road) {
    TempFolder home;
    test::TellingPlatform platform;
    platform.config_dir = home.path();
    platform.refused = road.refused;
    std::vector<std::unique_ptr<shell::Service>> services;
    services.push_back(services::new_dialog_service());
    test::TestApp t = test::make_test_app(platform, context_with_sign_in(), std::move(services));
    t.app.core().args = {"/opt/velko/velko-email", "--flag"};
    std::thread([&platform, answer = road.answer_restart] {
        if (answer && platform.wait_for_dialogs(1, std::chrono::seconds(10))) {
            platform.post([&platform] { platform.answer_dialog(0, platform::DIALOG_ID_FIRST_LABEL); });
        }
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::fprintf(stderr, "the process went on\n");
        _exit(4);
    }).detach();
    platform.run_event_loop([&] {
        int starts = 0;
        if (!setup_main_window(t.app, counting_start(starts))) _exit(5);
        if (*road.staged) {
            updater::UpdateDescription description{.version = "1.2.3",
                                                   .download_url = *parse_url("https://updates.example/setup.exe")};
            description.installation = {.application_name = "Velko Email", .version = "1.2.3",
                                        .program_args = t.app.args()};
            const std::string_view content = road.staged;
            update_flow::stage_update(t.app, description,
                                 updater::ContentBuffer({reinterpret_cast<const uint8_t*>(content.data()), content.size()}));
            *t.app.get_state<update_flow::Ready>().status.lock() = update_flow::UpdateStatus{"1.2.3", 1};
        }
        (void)platform.window("main")->window_spec.handlers.on_navigation(road.address);
    });
}

// Each road takes window "main", and with it the handler that is still running, away before the
// process ends; under AddressSanitizer nothing may touch what went with the window.
TEST(MainWindowDeathTest, EndsCleanlyWhenItsOwnHandlerDestroysIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder installers;
    const char* saved_tmpdir = std::getenv("TMPDIR");
    const std::string kept_tmpdir = saved_tmpdir ? saved_tmpdir : "";
    setenv("TMPDIR", installers.path().c_str(), 1);
    const DestroyedFromItsHandler roads[] = {
        {"velko:restart with nothing staged", "", "-never-", "velko:restart", false, STARTED_AGAIN},
        {"velko:restart starts the installer", "MZ=1\n", "-never-", "velko:restart", false, STARTED_INSTALLER},
        {"an installer that fails to start after the clean-up", "MZ=1\n", "-installer.exe", "velko:restart",
         false, STARTED_AGAIN},
        {"Restart in the update dialog", "MZ=1\n", "-never-", "velko:check-updates", true, STARTED_INSTALLER},
    };
    for (const DestroyedFromItsHandler& road : roads) {
        SCOPED_TRACE(road.name);
        EXPECT_EXIT(navigate_window_main(road), ::testing::ExitedWithCode(0), road.started);
    }
    if (saved_tmpdir) {
        setenv("TMPDIR", kept_tmpdir.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

}  // namespace
}  // namespace velko::window
