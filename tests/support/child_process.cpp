#include "support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velko::test {
namespace {

std::vector<char*> c_strings(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The file actions and attributes of one spawn, released however it ends.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

void add_output(posix_spawn_file_actions_t& actions, int target, int fd, const std::string& path) {
    if (fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, fd, target);
    } else if (path.empty()) {
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, target, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
}

// The child leads a group of its own, with the default action for every signal the test process
// may ignore (SIGPIPE) and no signal blocked.
void set_up_attributes(posix_spawnattr_t& attributes) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
}

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const SpawnOptions& options) {
    if (options.argv.empty()) return make_error("nothing to start");
    std::vector<char*> argv = c_strings(options.argv);
    std::vector<char*> envp = c_strings(options.env);
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    add_output(setup.actions, 1, options.stdout_fd, options.stdout_path);
    add_output(setup.actions, 2, -1, options.stderr_path);
    // A descriptor duplicated onto itself loses its close-on-exec flag in the child only.
    if (options.inherit_fd >= 0) {
        posix_spawn_file_actions_adddup2(&setup.actions, options.inherit_fd, options.inherit_fd);
    }
    set_up_attributes(setup.attributes);
    pid_t pid = -1;
    int failed = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (failed != 0) return make_error("cannot start " + options.argv[0] + ": " + std::strerror(failed));
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    return ChildProcess(pid, pidfd);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(other.m_pid), m_pidfd(other.m_pidfd), m_exit_code(other.m_exit_code), m_peak_kib(other.m_peak_kib) {
    other.m_pid = -1;
    other.m_pidfd = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        end_group();
        m_pid = other.m_pid;
        m_pidfd = other.m_pidfd;
        m_exit_code = other.m_exit_code;
        m_peak_kib = other.m_peak_kib;
        other.m_pid = -1;
        other.m_pidfd = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() { end_group(); }

void ChildProcess::close_pidfd() {
    if (m_pidfd >= 0) close(m_pidfd);
    m_pidfd = -1;
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_exit_code && m_pid > 0) {
        int status = 0;
        rusage usage{};
        pid_t done = wait4(m_pid, &status, WNOHANG, &usage);
        if (done == m_pid) {
            m_exit_code = decode_status(status);
            m_peak_kib = usage.ru_maxrss;
            close_pidfd();
            break;
        }
        if (done < 0 && errno != EINTR) {
            m_exit_code = -1;
            break;
        }
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) break;
        if (m_pidfd >= 0) {
            // Wakes the moment the child ends, so that a measured run is not rounded up.
            pollfd ended{m_pidfd, POLLIN, 0};
            poll(&ended, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        } else {
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
        }
    }
    return m_exit_code;
}

bool ChildProcess::running() { return !wait_for_exit(std::chrono::milliseconds(0)); }

void ChildProcess::end_group() {
    if (m_pid <= 0) return;
    if (!m_exit_code) {
        kill(-m_pid, SIGTERM);
        wait_for_exit(std::chrono::seconds(3));
    }
    // The leader may be gone while processes it started still hold the group.
    kill(-m_pid, SIGKILL);
    wait_for_exit(std::chrono::seconds(3));
    close_pidfd();
    m_pid = -1;
}

Result<std::string> run_command(const std::vector<std::string>& argv,
                                const std::vector<std::string>& env,
                                std::chrono::milliseconds limit) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return make_error("pipe failed");
    SpawnOptions options{.argv = argv, .env = env, .stdout_fd = fds[1]};
    auto child = ChildProcess::spawn(options);
    close(fds[1]);
    if (!child) {
        close(fds[0]);
        return child.error();
    }
    std::string output;
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd readable{fds[0], POLLIN, 0};
        int ready = poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    auto code = child->wait_for_exit(std::chrono::milliseconds(500));
    if (!code) return make_error(argv[0] + " did not finish in time");
    if (*code != 0) return make_error(argv[0] + " failed with exit code " + std::to_string(*code));
    return output;
}

std::vector<std::string> inherited_env() {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
    return env;
}

pid_t ended_process_id() {
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    char* env[] = {nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, env) != 0) return -1;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return pid;
}

}  // namespace velko::test
