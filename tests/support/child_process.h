#pragma once

#include "base/result.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velko::test {

// How to start a child: the program and its arguments (looked up on PATH), the whole
// environment, and where its standard output and error go ("" for /dev/null). Standard input is
// always /dev/null.
struct SpawnOptions {
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::string stdout_path;
    std::string stderr_path;
    int stdout_fd = -1;  // used instead of stdout_path when not -1
    int inherit_fd = -1; // one more descriptor left open in the child (Xvfb's -displayfd)
};

// The id of a process that has ended: a child (/bin/true) started and reaped. No process has
// that id until the system hands it out again, which takes many new processes.
pid_t ended_process_id();

// A child process that leads a process group of its own, so that everything it starts (WebKit's
// web and network processes, a bus daemon's helpers) can be ended with it. The destructor ends
// the whole group and reaps the leader. It is started with posix_spawn, which neither copies
// the test process's memory nor leaves its pages to be copied on the next write.
class ChildProcess {
public:
    static Result<ChildProcess> spawn(const SpawnOptions& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return m_pid; }

    // The exit code once the leader has ended (128 + the signal's number when a signal ended
    // it), or nothing when it is still running after `limit`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    bool running();
    // The leader's peak resident memory in KiB, once it has ended.
    std::optional<long> peak_resident_kib() const { return m_peak_kib; }

    // SIGTERM to the group, a short grace period, then SIGKILL to whatever is left.
    void end_group();

private:
    ChildProcess(pid_t pid, int pidfd) : m_pid(pid), m_pidfd(pidfd) {}
    void close_pidfd();

    pid_t m_pid = -1;
    int m_pidfd = -1;  // readable once the leader has ended; -1 where the kernel has none
    std::optional<int> m_exit_code;
    std::optional<long> m_peak_kib;
};

// Runs a tool to its end and gives its standard output; an exit code other than 0, or no end
// within `limit`, is an error.
Result<std::string> run_command(const std::vector<std::string>& argv,
                                const std::vector<std::string>& env,
                                std::chrono::milliseconds limit = std::chrono::seconds(10));

// The test process's own environment, as "NAME=value" entries.
std::vector<std::string> inherited_env();

}  // namespace velko::test
