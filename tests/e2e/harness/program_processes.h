#pragma once

#include "base/result.h"
#include "sandbox.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace velko::e2e {

// The running processes of the program (its executable, not the web engine's helpers) whose
// HOME is the sandbox's, found through /proc. A program that started itself again is no child
// of the test, so this is how a test finds it and ends it.
std::vector<pid_t> running_programs(const Sandbox& sandbox);
// The same for a copy of the program at `program`.
std::vector<pid_t> running_programs(const Sandbox& sandbox, const std::filesystem::path& program);

// The paths of the files whose name is `file_name` that the processes whose HOME is the
// sandbox's (the program and the web engine's processes it started) have mapped, as /proc gives
// them: what the engine really loaded, a module say.
std::vector<std::string> mapped_files(const Sandbox& sandbox, const std::string& file_name);

// A process's arguments as /proc gives them, its path first.
Result<std::vector<std::string>> command_line(pid_t pid);

// Waits up to `limit` for a process of the program, other than those in `known`, to run.
Result<pid_t> wait_for_new_program(const Sandbox& sandbox, const std::vector<pid_t>& known,
                                   std::chrono::milliseconds limit);
Result<pid_t> wait_for_new_program(const Sandbox& sandbox, const std::filesystem::path& program,
                                   const std::vector<pid_t>& known, std::chrono::milliseconds limit);

// Ends the process group that `leader` leads (a restarted program leads a session of its own,
// with the web engine's processes in it): SIGTERM, a grace period, then SIGKILL.
void end_process_group(pid_t leader);

}  // namespace velko::e2e
