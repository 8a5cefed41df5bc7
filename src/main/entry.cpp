#include "main/entry.h"

#include "base/panic.h"
#include "base/threads.h"
#include "shell/process.h"

namespace velko::main {

int entry_main(int argc, char** argv, const EntryDeps& deps) {
    set_current_thread_name("main");
    ThreadEnd end = run_reporting_panics([&] {
        shell::record_program_arguments(argc, argv);
        std::unique_ptr<platform::Platform> platform = deps.make_platform();
        app_main(deps.startup_deps(*platform));
    });
    // app_main ends the process itself; only an exception comes back here.
    return end == ThreadEnd::panicked ? EXIT_FATAL : 0;
}

}  // namespace velko::main
