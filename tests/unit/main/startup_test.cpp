#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "base/panic.h"
#include "base/threads.h"
#include "config/app_context.h"
#include "main/startup.h"
#include "support/recording_platform.h"

namespace velko::app {
namespace {

using test::RecordingPlatform;

TEST(Startup, AssemblesTheFiveServicesInOrder) {
    shell::ShellBuilder builder = assemble_builder();
    std::vector<std::string> names;
    for (const auto& service : builder.services) names.push_back(service->name());
    EXPECT_THAT(names, ::testing::ElementsAre("updater", "dialog", "opener", "notification", "window-state"));
    EXPECT_EQ(builder.window_listeners.size(), 1u);
    EXPECT_EQ(builder.menu_listeners.size(), 1u);
}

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

class StartupDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // Runs start-up on `platform` with a temporary configuration folder.
    static void start(RecordingPlatform& platform, StartupDeps deps) {
        set_current_thread_name("main");
        char folder[] = "/tmp/velko-startup-XXXXXX";
        if (platform.config_dir) platform.config_dir = std::string(mkdtemp(folder));
        deps.platform = &platform;
        try {
            app_main(deps);
        } catch (const Panic& p) {
            print_panic_report(p);
            std::_Exit(EXIT_FATAL);
        }
    }
};

TEST_F(StartupDeathTest, EndsWith0WhenTheLastWindowIsClosed) {
    EXPECT_EXIT(
        {
            ClosingPlatform platform;
            start(platform, default_startup_deps(platform));
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(StartupDeathTest, AContextThreadThatCannotStartIsFatal) {
    EXPECT_EXIT(
        {
            RecordingPlatform platform;
            StartupDeps deps = default_startup_deps(platform);
            deps.start_context_thread = [](std::string, size_t, std::function<shell::ApplicationContext()>)
                -> Result<JoinableThread<shell::ApplicationContext>> {
                return make_error("Resource temporarily unavailable (os error 11)");
            };
            start(platform, deps);
        },
        ::testing::ExitedWithCode(101),
        "thread 'main' panicked at .*\nunable to create thread with 8MiB stack: Resource temporarily "
        "unavailable \\(os error 11\\)");
}

TEST_F(StartupDeathTest, AContextThatPanicsIsReportedAndEndsTheProgram) {
    EXPECT_EXIT(
        {
            RecordingPlatform platform;
            StartupDeps deps = default_startup_deps(platform);
            deps.build_context = []() -> shell::ApplicationContext { panic("no context today"); };
            start(platform, deps);
        },
        ::testing::ExitedWithCode(101),
        "thread 'app-context-creator' panicked at .*\nno context today\n"
        "the application context panicked while it was being created\n$");
}

TEST_F(StartupDeathTest, AShellThatCannotBeBuiltIsFatal) {
    EXPECT_EXIT(
        {
            RecordingPlatform platform;
            platform.init_error = "cannot open display: (DISPLAY is not set)";
            start(platform, default_startup_deps(platform));
        },
        ::testing::ExitedWithCode(101),
        "\nerror while running Velko Email: cannot open display: \\(DISPLAY is not set\\)");
}

TEST_F(StartupDeathTest, AServiceThatRefusesItsSettingsIsFatal) {
    EXPECT_EXIT(
        {
            RecordingPlatform platform;
            StartupDeps deps = default_startup_deps(platform);
            deps.build_context = [] {
                shell::ApplicationContext context = config::app_context();
                context.config.service_settings["updater"]["endpoints"][0] = "http://updates.example/latest.json";
                return context;
            };
            start(platform, deps);
        },
        ::testing::ExitedWithCode(101), "\nerror while running Velko Email: failed to start the service \"updater\"");
}

TEST_F(StartupDeathTest, ASetupErrorIsFatalAlsoAfterTheWindowWasCreated) {
    EXPECT_EXIT(
        {
            RecordingPlatform platform;
            platform.config_dir.reset();
            start(platform, default_startup_deps(platform));
        },
        ::testing::ExitedWithCode(101),
        "\nFailed to setup app: error encountered during setup hook: unknown path");
    EXPECT_EXIT(
        {
            RecordingPlatform platform;
            platform.window_faults.outer_size = true;
            start(platform, default_startup_deps(platform));
        },
        ::testing::ExitedWithCode(101),
        "\nFailed to setup app: error encountered during setup hook: outer size unavailable");
}

TEST_F(StartupDeathTest, AnUpdateThreadThatCannotStartIsAPanic) {
    EXPECT_EXIT(
        {
            RecordingPlatform platform;
            StartupDeps deps = default_startup_deps(platform);
            // The context thread is already running when its body arranges for the next thread,
            // the update thread, to fail.
            deps.build_context = [] {
                set_thread_start_failure_for_testing(EAGAIN);
                return config::app_context();
            };
            start(platform, deps);
        },
        ::testing::ExitedWithCode(101),
        "thread 'main' panicked at src/window/main_window.cpp:.*\nfailed to spawn thread: Resource "
        "temporarily unavailable");
}

// A platform whose window reports a panic from a handler on the main thread.
class PanickingPlatform : public RecordingPlatform {
public:
    Result<std::unique_ptr<platform::NativeWindow>> create_window(platform::WindowSpec window_spec) override {
        post([] { panic("a handler broke"); });
        return RecordingPlatform::create_window(std::move(window_spec));
    }
};

TEST_F(StartupDeathTest, APanicOnTheMainThreadEndsTheProgramWith101) {
    EXPECT_EXIT(
        {
            PanickingPlatform platform;
            start(platform, default_startup_deps(platform));
        },
        ::testing::ExitedWithCode(101), "thread 'main' panicked at .*\na handler broke");
}

}  // namespace
}  // namespace velko::app
