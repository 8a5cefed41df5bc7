#pragma once

#include <string>
#include <vector>

#include "shell/app.h"

namespace velko::shell {

// The process's command-line arguments as it received them, recorded at entry; a restart
// passes them on.
void record_program_arguments(int argc, char** argv);
const std::vector<std::string>& program_arguments();

// The event loop's exit code that asks for a restart after the loop has ended.
inline constexpr int RESTART_REQUEST_CODE = 2147483647;

// Ends the process at once with `code`, after removing the files the process made for itself
// alone (platform::remove_process_files) and flushing the standard streams. No destructor and
// no exit handler runs.
[[noreturn]] void exit_process(int code);

// Releases every window and web view the shell holds and has the event loop destroy them (at
// once on the main thread, queued from another). Safe to call more than once; only the first
// call acts.
void clean_up_shell(const ApplicationHandle& app);

// Starts the program again with the same arguments and ends this process with 0. On the main
// thread that happens at once; from another thread the event loop is asked to end and the
// calling thread waits for ever while the main thread delivers the exit event, cleans up,
// starts the new process and exits. When the loop has already ended, the calling thread does
// it all itself.
[[noreturn]] void restart_program(const ApplicationHandle& app);

// What the main thread does once the loop has ended for a restart.
[[noreturn]] void restart_now(const ApplicationHandle& app);

}  // namespace velko::shell
