#include "base/panic.h"
#include "main/startup.h"
#include "shell/process.h"

namespace velko::app {

int entry_main(int argc, char** argv) {
    shell::record_program_arguments(argc, argv);
    set_current_thread_name("main");
    std::unique_ptr<platform::Platform> platform = platform::make_desktop_platform();
    try {
        app_main(default_startup_deps(*platform));
    } catch (const Panic& p) {
        print_panic_report(p);
        return EXIT_FATAL;
    }
}

}  // namespace velko::app

int main(int argc, char** argv) { return velko::app::entry_main(argc, argv); }
