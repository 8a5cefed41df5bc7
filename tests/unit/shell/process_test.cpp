#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "shell/process.h"
#include "shell/window.h"
#include "support/file_contents.h"
#include "support/temp_folder.h"
#include "support/test_app.h"

namespace velko::shell {
namespace {

// The clean-up releases the windows at once; the windows themselves are the main thread's, so
// from another thread their destruction is queued through the event loop, not waited for.
TEST(CleanUpShell, FromAnotherThreadHandsTheWindowsToTheEventLoop) {
    test::RecordingPlatform platform;
    test::TestApp running = test::make_test_app(platform, test::minimal_context());
    bool destroyed_when_it_returned = true;
    test::run_on_loop(platform, [&] {
        ASSERT_TRUE(create_window(new_window_description(running.app, "main", *parse_url("https://a.example/"))));
        std::thread other([&] {
            clean_up_shell(running.app);
            destroyed_when_it_returned = platform.window("main")->destroyed;
            EXPECT_FALSE(find_window(running.app, "main"));
        });
        other.join();
    });
    EXPECT_FALSE(destroyed_when_it_returned);
    EXPECT_TRUE(platform.window("main")->destroyed);
    EXPECT_TRUE(running.app.core().cleaned_up.load());
}

TEST(CleanUpShell, OnTheMainThreadActsAtOnceAndOnlyOnce) {
    test::RecordingPlatform platform;
    test::TestApp running = test::make_test_app(platform, test::minimal_context());
    test::run_on_loop(platform, [&] {
        ASSERT_TRUE(create_window(new_window_description(running.app, "main", *parse_url("https://a.example/"))));
        clean_up_shell(running.app);
        EXPECT_TRUE(platform.window("main")->destroyed);
        clean_up_shell(running.app);
    });
    EXPECT_EQ(std::count(platform.window("main")->log.begin(), platform.window("main")->log.end(), "destroy"), 1);
}

struct StartCase {
    const char* name;
    std::string content;
    bool starts;
};

// The desktop's start of a program: a file the kernel refuses goes to /bin/sh only when it is
// text. A Windows installer ("MZ" and binary headers) is a failed start, not a script that
// fails at once, so that the program does not take it for started and end.
TEST(SpawnDetached, AFileTheKernelRefusesRunsAsAScriptOnlyWhenItIsText) {
    const std::vector<StartCase> cases{
        {"a script without #!", "echo ran > \"$1\"\n", true},
        {"a script that begins as a Windows program", "MZ=1\necho ran > \"$1\"\n", true},
        {"a Windows program", std::string("MZ\x90\0\3\0\0\0\4\0\0\0\xff\xff\0\0", 16) + "\necho ran > \"$1\"\n",
         false},
        {"a NUL byte late in the first 80", "echo ran > \"$1\"\n" + std::string(60, '#') + std::string(1, '\0') + "\n",
         false},
    };
    test::RecordingPlatform recording;
    platform::Platform& desktop = recording;
    test::TempFolder folder("velko-spawn-test");
    int n = 0;
    for (const StartCase& c : cases) {
        const std::string program = folder.file("program-" + std::to_string(n));
        const std::string marker = folder.file("ran-" + std::to_string(n++));
        test::write_file(program, c.content);
        ::chmod(program.c_str(), 0700);
        // The base class's own start, not the recording one.
        Status started = desktop.platform::Platform::spawn_detached(program, {program, marker});
        ASSERT_EQ(started.ok(), c.starts) << c.name;
        if (!c.starts) {
            EXPECT_NE(started.error().message.find("Exec format error"), std::string::npos) << c.name;
            continue;
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(std::filesystem::exists(marker)) << c.name;
    }
}

}  // namespace
}  // namespace velko::shell
