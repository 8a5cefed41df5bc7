#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "base/panic.h"
#include "base/threads.h"
#include "config/app_context.h"
#include "main/startup.h"
#include "services/services.h"
#include "support/recording_platform.h"
#include "support/temp_folder.h"

namespace velko::app {
namespace {

using test::RecordingPlatform;

struct ServiceCase {
    const char* name;
    std::optional<bool> open_links_on_click;  // nothing: the service takes no opener options
    std::optional<uint32_t> kept_properties;  // nothing: the service takes no keeper options
};

TEST(Startup, AssemblesTheFiveServicesInOrderWithTheirOptions) {
    const ServiceCase expected[] = {
        {"updater", std::nullopt, std::nullopt},
        {"dialog", std::nullopt, std::nullopt},
        {"opener", true, std::nullopt},
        {"notification", std::nullopt, std::nullopt},
        // Size, position and maximised state only.
        {"window-state", std::nullopt, 7u},
    };
    shell::ShellBuilder builder = assemble_builder();
    ASSERT_EQ(builder.services.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const ServiceCase& c = expected[i];
        SCOPED_TRACE(c.name);
        const shell::Service& service = *builder.services[i];
        EXPECT_EQ(service.name(), c.name);
        const services::OpenerOptions* opener = services::opener_options(service);
        EXPECT_EQ(opener != nullptr, c.open_links_on_click.has_value());
        if (opener && c.open_links_on_click) {
            EXPECT_EQ(opener->open_links_on_click, *c.open_links_on_click);
        }
        const services::WindowStateOptions* keeper = services::window_state_options(service);
        EXPECT_EQ(keeper != nullptr, c.kept_properties.has_value());
        if (keeper && c.kept_properties) {
            EXPECT_EQ(keeper->kept_properties, *c.kept_properties);
        }
    }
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

    // Runs start-up on `platform` with the test's configuration folder.
    void start(RecordingPlatform& platform, StartupDeps deps) {
        set_current_thread_name("main");
        if (platform.config_dir) platform.config_dir = m_home.path();
        deps.platform = &platform;
        try {
            app_main(deps);
        } catch (const Panic& p) {
            print_panic_report(p);
            std::_Exit(EXIT_FATAL);
        }
    }

    test::TempFolder m_home{"velko-startup"};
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
