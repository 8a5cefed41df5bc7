/*
 * Finds and ends processes of the program under test by reading /proc rather than by keeping child
 * handles. A process belongs to a test when its environment holds the HOME that the test's Sandbox
 * sets. running_programs also requires the process's executable to be the program file and the
 * process to be neither a zombie nor dead. wait_for_new_program polls running_programs, and
 * end_process_group signals the whole group that a found process leads.
 */
#include "program_processes.h"

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace velko::e2e {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened, such as one belonging to another user's process or to a process
// that has exited, yields no text.
std::string read_proc_file(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> split_at_nul(const std::string& text) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    // Entries in environ and cmdline each end with a NUL, so "a\0b\0" gives {"a", "b"} with no
    // empty last part.
    for (std::string part; std::getline(in, part, '\0');) parts.push_back(part);
    return parts;
}

// The processes that /proc shows now.
std::vector<pid_t> process_ids() {
    std::vector<pid_t> ids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename().string();
        // Only all-digit names are processes, and other /proc entries are skipped. An unreadable
        // /proc gives an empty list, because the error is kept in `error`.
        if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            ids.push_back(std::stoi(name));
        }
    }
    return ids;
}

// Running, and not a zombie that nobody has reaped yet.
bool alive(pid_t pid) {
    std::string stat = read_proc_file(pid, "stat");
    // The process name in parentheses may itself contain ')', so the last one ends it. The state
    // letter comes two characters later, after a space. An empty or short file counts as not
    // alive.
    std::size_t end_of_name = stat.rfind(')');
    return end_of_name != std::string::npos && end_of_name + 2 < stat.size() && stat[end_of_name + 2] != 'Z' &&
           stat[end_of_name + 2] != 'X';
}

}  // namespace

std::vector<pid_t> running_programs(const Sandbox& sandbox) { return running_programs(sandbox, VELKO_PROGRAM_FILE); }

std::vector<pid_t> running_programs(const Sandbox& sandbox, const std::filesystem::path& executable) {
    std::error_code error;
    // Both sides are compared in resolved form, since /proc/<pid>/exe links to the real path.
    std::filesystem::path program = std::filesystem::canonical(executable, error);
    std::string home = "HOME=" + sandbox.home().string();
    std::vector<pid_t> found;
    for (pid_t pid : process_ids()) {
        std::error_code unreadable;
        std::filesystem::path exe = "/proc/" + std::to_string(pid) + "/exe";
        // Processes whose link cannot be read, such as other users' processes, are skipped.
        if (std::filesystem::read_symlink(exe, unreadable) != program || unreadable) continue;
        std::vector<std::string> env = split_at_nul(read_proc_file(pid, "environ"));
        // The whole entry must match, so a HOME that merely starts with the sandbox's does not
        // count.
        if (std::find(env.begin(), env.end(), home) == env.end()) continue;
        if (alive(pid)) found.push_back(pid);
    }
    return found;
}

std::vector<std::string> mapped_files(const Sandbox& sandbox, const std::string& file_name) {
    std::string home = "HOME=" + sandbox.home().string();
    std::vector<std::string> found;
    for (pid_t pid : process_ids()) {
        std::vector<std::string> env = split_at_nul(read_proc_file(pid, "environ"));
        if (std::find(env.begin(), env.end(), home) == env.end()) continue;
        // A line of maps ends with the mapped file's path, after the five other fields.
        std::istringstream maps(read_proc_file(pid, "maps"));
        for (std::string line; std::getline(maps, line);) {
            // Anonymous mappings have no '/' and are skipped. A path is reported once, even when
            // several processes or regions map it.
            std::size_t path = line.find('/');
            if (path == std::string::npos) continue;
            std::filesystem::path mapped = line.substr(path);
            if (mapped.filename() == file_name &&
                std::find(found.begin(), found.end(), mapped.string()) == found.end()) {
                found.push_back(mapped.string());
            }
        }
    }
    return found;
}

Result<std::vector<std::string>> command_line(pid_t pid) {
    std::string text = read_proc_file(pid, "cmdline");
    // Kernel threads and exited processes have an empty cmdline.
    if (text.empty()) return make_error("process " + std::to_string(pid) + " has no command line");
    return split_at_nul(text);
}

Result<pid_t> wait_for_new_program(const Sandbox& sandbox, const std::vector<pid_t>& known,
                                   std::chrono::milliseconds limit) {
    return wait_for_new_program(sandbox, VELKO_PROGRAM_FILE, known, limit);
}

Result<pid_t> wait_for_new_program(const Sandbox& sandbox, const std::filesystem::path& program,
                                   const std::vector<pid_t>& known, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // A do-while loop, so even a zero limit scans once. The first running process not in `known`
    // is returned.
    do {
        for (pid_t pid : running_programs(sandbox, program)) {
            if (std::find(known.begin(), known.end(), pid) == known.end()) return pid;
        }
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return make_error("no new process of the program started");
}

void end_process_group(pid_t leader) {
    if (leader <= 0) return;
    // A negative pid sends the signal to every process in the group.
    kill(-leader, SIGTERM);
    // Only the leader is polled, for up to five seconds. The SIGKILL that follows is sent whether
    // or not the leader ended, to stop any group members still running.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (alive(leader) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    // The web engine's processes may outlive the leader for a moment.
    kill(-leader, SIGKILL);
}

}  // namespace velko::e2e
