#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velko::e2e {
namespace {

std::vector<char*> c_strings(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

int open_output(const std::string& path) {
    if (path.empty()) return open("/dev/null", O_WRONLY | O_CLOEXEC);
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// Between fork and exec only async-signal-safe calls are made: the test process has threads.
[[noreturn]] void exec_child(const SpawnOptions& options, char** argv, char** envp, int out,
                             int err) {
    setpgid(0, 0);
    int in = open("/dev/null", O_RDONLY);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (options.inherit_fd >= 0) {
        int flags = fcntl(options.inherit_fd, F_GETFD);
        fcntl(options.inherit_fd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    execvpe(argv[0], argv, envp);
    _exit(127);
}

int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const SpawnOptions& options) {
    if (options.argv.empty()) return make_error("nothing to start");
    std::vector<char*> argv = c_strings(options.argv);
    std::vector<char*> envp = c_strings(options.env);
    int out = options.stdout_fd >= 0 ? dup(options.stdout_fd) : open_output(options.stdout_path);
    int err = open_output(options.stderr_path);
    pid_t pid = fork();
    if (pid == 0) exec_child(options, argv.data(), envp.data(), out, err);
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    if (pid < 0) return make_error(std::string("fork failed: ") + std::strerror(errno));
    // Set here as well, so that the group exists before spawn returns whatever the order.
    setpgid(pid, pid);
    return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(other.m_pid), m_exit_code(other.m_exit_code) {
    other.m_pid = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        end_group();
        m_pid = other.m_pid;
        m_exit_code = other.m_exit_code;
        other.m_pid = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() { end_group(); }

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_exit_code && m_pid > 0) {
        int status = 0;
        pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_exit_code = decode_status(status);
        } else if (done < 0 && errno != EINTR) {
            m_exit_code = -1;
        } else if (std::chrono::steady_clock::now() >= deadline) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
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

}  // namespace velko::e2e
