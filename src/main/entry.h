#pragma once

#include <functional>
#include <memory>

#include "main/startup.h"
#include "platform/platform.h"

namespace velko::main {

// What the process entry takes from outside: the platform to run on and start-up's dependencies
// on it. The executable passes the desktop platform and the real dependencies; tests pass a
// recording platform and faults.
struct EntryDeps {
    std::function<std::unique_ptr<platform::Platform>()> make_platform;
    std::function<StartupDeps(platform::Platform&)> startup_deps = default_startup_deps;
};

// The process entry: records the arguments, names the main thread, makes the platform and runs
// app_main. Every exception that leaves them on the main thread, a panic or any other (a
// std::bad_alloc, say), is a panic there: its report goes to standard error and the exit code is
// 101. A panic in a GTK or WebKit callback never gets here: its guard ends the process itself.
int entry_main(int argc, char** argv, const EntryDeps& deps);

}  // namespace velko::main
