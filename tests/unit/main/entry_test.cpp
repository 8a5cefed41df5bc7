#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "base/panic.h"
#include "base/threads.h"
#include "config/app_context.h"
#include "main/entry.h"
#include "services/updater/http_client.h"
#include "services/updater/updater_service.h"
#include "shell/process.h"
#include "support/https_server.h"
#include "support/recording_platform.h"
#include "support/temp_folder.h"

namespace velko::main {
namespace {

using test::RecordingPlatform;

// A platform whose user closes window "main" as soon as it is shown.
class ClosingPlatform : public RecordingPlatform {
public:
    Result<std::unique_ptr<platform::NativeWindow>> create_window(platform::WindowSpec window_spec) override {
        std::string label = window_spec.label;
        auto window = RecordingPlatform::create_window(std::move(window_spec));
        post([this, label] { request_close(label); });
        return window;
    }
};

// A platform whose window reports a panic from a handler on the main thread.
class PanickingPlatform : public RecordingPlatform {
public:
    Result<std::unique_ptr<platform::NativeWindow>> create_window(platform::WindowSpec window_spec) override {
        post([] { panic("a handler broke"); });
        return RecordingPlatform::create_window(std::move(window_spec));
    }
};

using AdjustDeps = std::function<void(StartupDeps&)>;

// The death tests run the process entry itself, in a child process that ends with its exit code.
class EntryDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // Runs entry_main on `recording`, with the test's configuration folder and start-up's real
    // dependencies as `adjust` leaves them, except that by default the set-up starts no update
    // thread (its loop would run on after the test). Ends the process with the exit code.
    [[noreturn]] void run_entry(std::unique_ptr<RecordingPlatform> recording, const AdjustDeps& adjust = {}) {
        if (recording->config_dir) recording->config_dir = m_home.path();
        char program[] = "velko-email";
        char* argv[] = {program, nullptr};
        EntryDeps deps{
            .make_platform = [&recording]() -> std::unique_ptr<platform::Platform> { return std::move(recording); },
            .startup_deps = [&adjust](platform::Platform& on) {
                StartupDeps startup = default_startup_deps(on);
                startup.start_update_thread = [](const shell::ApplicationHandle&) {};
                if (adjust) adjust(startup);
                return startup;
            },
        };
        shell::exit_process(entry_main(1, argv, deps));
    }

    test::TempFolder m_home{"velko-startup"};
};

TEST_F(EntryDeathTest, EndsWith0WhenTheLastWindowIsClosed) {
    EXPECT_EXIT(run_entry(std::make_unique<ClosingPlatform>()), ::testing::ExitedWithCode(0), "");
}

TEST_F(EntryDeathTest, AContextThreadThatCannotStartIsFatal) {
    EXPECT_EXIT(run_entry(std::make_unique<RecordingPlatform>(),
                          [](StartupDeps& deps) {
                              deps.start_context_thread = [](std::string, size_t, std::function<shell::ApplicationContext()>)
                                  -> Result<JoinableThread<shell::ApplicationContext>> {
                                  return make_error("Resource temporarily unavailable (os error 11)");
                              };
                          }),
                ::testing::ExitedWithCode(101),
                "thread 'main' panicked at .*\nunable to create thread with 8MiB stack: Resource temporarily "
                "unavailable \\(os error 11\\)");
}

TEST_F(EntryDeathTest, AContextThatPanicsIsReportedAndEndsTheProgram) {
    EXPECT_EXIT(run_entry(std::make_unique<RecordingPlatform>(),
                          [](StartupDeps& deps) {
                              deps.build_context = []() -> shell::ApplicationContext { panic("no context today"); };
                          }),
                ::testing::ExitedWithCode(101),
                "thread 'app-context-creator' panicked at .*\nno context today\n"
                "the application context panicked while it was being created\n$");
}

TEST_F(EntryDeathTest, AShellThatCannotBeBuiltIsFatal) {
    auto platform = std::make_unique<RecordingPlatform>();
    platform->init_error = "cannot open display: (DISPLAY is not set)";
    EXPECT_EXIT(run_entry(std::move(platform)), ::testing::ExitedWithCode(101),
                "\nerror while running Velko Email: cannot open display: \\(DISPLAY is not set\\)");
}

TEST_F(EntryDeathTest, AServiceThatRefusesItsSettingsIsFatal) {
    EXPECT_EXIT(run_entry(std::make_unique<RecordingPlatform>(),
                          [](StartupDeps& deps) {
                              deps.build_context = [] {
                                  shell::ApplicationContext context = config::app_context();
                                  context.config.service_settings["updater"]["endpoints"][0] =
                                      "http://updates.example/latest.json";
                                  return context;
                              };
                          }),
                ::testing::ExitedWithCode(101),
                "\nerror while running Velko Email: failed to start the service \"updater\"");
}

TEST_F(EntryDeathTest, ASetupErrorIsFatalAlsoAfterTheWindowWasCreated) {
    auto no_folder = std::make_unique<RecordingPlatform>();
    no_folder->config_dir.reset();
    EXPECT_EXIT(run_entry(std::move(no_folder)), ::testing::ExitedWithCode(101),
                "\nFailed to setup app: error encountered during setup hook: unknown path");
    auto no_outer_size = std::make_unique<RecordingPlatform>();
    no_outer_size->window_faults.outer_size = true;
    EXPECT_EXIT(run_entry(std::move(no_outer_size)), ::testing::ExitedWithCode(101),
                "\nFailed to setup app: error encountered during setup hook: outer size unavailable");
}

TEST_F(EntryDeathTest, AnUpdateThreadThatCannotStartIsAPanic) {
    EXPECT_EXIT(run_entry(std::make_unique<RecordingPlatform>(),
                          [](StartupDeps& deps) {
                              deps.start_update_thread = window::start_detached_update_thread;
                              // The context thread is already running when its body arranges for
                              // the next thread, the update thread, to fail.
                              deps.build_context = [] {
                                  set_thread_start_failure_for_testing(EAGAIN);
                                  return config::app_context();
                              };
                          }),
                ::testing::ExitedWithCode(101),
                "thread 'main' panicked at src/window/main_window.cpp:.*\nfailed to spawn thread: Resource "
                "temporarily unavailable");
}

TEST_F(EntryDeathTest, APanicInAHandlerOnTheMainThreadEndsTheProgramWith101) {
    EXPECT_EXIT(run_entry(std::make_unique<PanickingPlatform>()), ::testing::ExitedWithCode(101),
                "thread 'main' panicked at .*\na handler broke");
}

struct NonPanicCase {
    const char* name;
    std::function<void()> raise;
    const char* report;
};

TEST_F(EntryDeathTest, AnyOtherExceptionOnTheMainThreadIsAPanicToo) {
    const NonPanicCase cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, "thread 'main' panicked at .*\nstd::bad_alloc\n"},
        {"not an exception class", [] { throw 7; }, "thread 'main' panicked at .*\nunknown exception\n"},
    };
    for (const NonPanicCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting the context thread runs on the main thread, outside any callback.
        EXPECT_EXIT(run_entry(std::make_unique<RecordingPlatform>(),
                              [&c](StartupDeps& deps) {
                                  deps.start_context_thread = [&c](std::string, size_t,
                                                                   std::function<shell::ApplicationContext()>)
                                      -> Result<JoinableThread<shell::ApplicationContext>> {
                                      c.raise();
                                      return make_error("not reached");
                                  };
                              }),
                    ::testing::ExitedWithCode(101), c.report);
    }
}

// A platform whose user closes window "main" once the test's update thread has ended.
class ClosingAfterUpdatePlatform : public RecordingPlatform {
public:
    Result<std::unique_ptr<platform::NativeWindow>> create_window(platform::WindowSpec window_spec) override {
        std::string label = window_spec.label;
        auto made = RecordingPlatform::create_window(std::move(window_spec));
        post([this, label] {
            if (update_thread) update_ended = update_thread->join();
            // A window that is still there and answers shows that the program kept running.
            test::RecordedWindow* shown = window(label);
            if (update_ended == ThreadEnd::panicked && shown && !shown->destroyed) request_close(label);
        });
        return made;
    }

    std::optional<Thread> update_thread;
    std::optional<ThreadEnd> update_ended;
};

// The update thread's request: the updater's own client, from the running service, fetching a
// body whose chunk handler panics inside libcurl's write callback.
void fetch_with_a_panicking_chunk_handler(const shell::ApplicationHandle& app, const std::string& url) {
    Result<updater::Updater> made = updater::build_updater(app);
    if (!made) panic("no updater: " + made.error().message);
    made->client.extra_ca_file = test::HttpsServer::ca_file();
    Result<updater::HttpClient> client = updater::new_http_client(made->client, made->network);
    if (!client) panic("no client: " + client.error().message);
    updater::HttpExchange exchange{
        .on_head = [](const updater::ResponseHead&) { return updater::BodyDecision::Read; },
        .on_chunk = [](std::span<const uint8_t>) -> Status { panic("a chunk handler broke"); },
    };
    (void)client->get(*parse_url(url), {}, exchange);
    panic("the request came back although its chunk handler panicked");
}

TEST_F(EntryDeathTest, APanicInALibcurlCallbackEndsOnlyTheUpdateThread) {
    EXPECT_EXIT(
        {
            setenv("NO_PROXY", "localhost,127.0.0.1", 1);
            setenv("no_proxy", "localhost,127.0.0.1", 1);
            test::HttpsServer server;
            server.server().Get("/installer.exe", [](const httplib::Request&, httplib::Response& response) {
                response.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
            });
            server.start();
            std::string url = server.base_url() + "/installer.exe";
            auto platform = std::make_unique<ClosingAfterUpdatePlatform>();
            ClosingAfterUpdatePlatform* closing = platform.get();
            run_entry(std::move(platform), [closing, url](StartupDeps& deps) {
                deps.start_update_thread = [closing, url](const shell::ApplicationHandle& app) {
                    shell::ApplicationHandle handle = shell::clone_app_handle(app);
                    Result<Thread> thread = start_thread("update-check", window::UPDATE_THREAD_STACK_SIZE,
                                                         [handle, url] { fetch_with_a_panicking_chunk_handler(handle, url); });
                    if (!thread) panic("no update thread: " + thread.error().message);
                    closing->update_thread.emplace(std::move(thread).value());
                };
            });
        },
        ::testing::ExitedWithCode(0),
        "thread 'update-check' panicked at tests/unit/main/entry_test.cpp:[0-9]+:[0-9]+:\na chunk handler broke\n$");
}

}  // namespace
}  // namespace velko::main
