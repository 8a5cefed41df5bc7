#pragma once

#include <map>
#include <string>
#include <sys/types.h>

namespace velko::bench {

// The processor time (user and system) that a process and every process below it have used so
// far, in seconds, by process: for the program and the bare engine, the UI process and WebKit's
// web and network processes.
std::map<pid_t, double> process_tree_cpu_seconds(pid_t root);

// The time the tree used between two readings; a process that appeared in between counts from
// zero.
double cpu_seconds_between(const std::map<pid_t, double>& before, const std::map<pid_t, double>& after);

// The process's command name ("WebKitWebProcess"), or "" once it is gone.
std::string process_name(pid_t pid);

}  // namespace velko::bench
