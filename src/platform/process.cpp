#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "platform/platform.h"

extern char** environ;

namespace velko::platform {

namespace {

bool is_executable_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file execvp would run for `program`: itself when the name holds a slash, otherwise the
// first executable file of that name in the folders of PATH (an empty entry is the current
// folder; without PATH, /bin and /usr/bin).
std::string find_program(const std::string& program) {
    if (program.empty() || program.find('/') != std::string::npos) return program;
    const char* path_variable = std::getenv("PATH");
    std::string_view folders = path_variable ? path_variable : "/bin:/usr/bin";
    for (;;) {
        size_t colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + program;
        if (is_executable_file(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return program;
}

// Whether a file the kernel refused to execute is a script for the shell. Shells decide by the
// file's first block: text has no NUL byte there, while any binary format (a Windows program
// "MZ...", say) has some. Bash's sample is 80 bytes; so is this one.
bool is_shell_text(const std::string& path) {
    int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    char sample[80];
    ssize_t count;
    do {
        count = ::read(file, sample, sizeof sample);
    } while (count < 0 && errno == EINTR);
    ::close(file);
    if (count < 0) return false;
    return std::memchr(sample, '\0', static_cast<size_t>(count)) == nullptr;
}

int spawn(const std::string& file, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own, so that the new process outlives this one's process group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    int failed = posix_spawn(&pid, file.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return failed;
}

std::string executable_now() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

// Read as the program is loaded, before main. Later the link may name a file that an upgrade
// has deleted ("... (deleted)") or renamed away, while the path holds the new program.
const std::string g_executable_at_start = executable_now();

struct ProcessFiles {
    std::mutex mutex;
    std::vector<std::string> paths;
};

// Never destroyed: it is needed until the very end, after static destructors too.
ProcessFiles& process_files() {
    static auto* files = new ProcessFiles;
    return *files;
}

}  // namespace

void remove_at_process_end(std::string path) {
    ProcessFiles& files = process_files();
    std::lock_guard lock(files.mutex);
    if (files.paths.empty()) std::atexit(remove_process_files);
    files.paths.push_back(std::move(path));
}

void remove_process_files() {
    ProcessFiles& files = process_files();
    std::lock_guard lock(files.mutex);
    while (!files.paths.empty()) {
        ::remove(files.paths.back().c_str());
        files.paths.pop_back();
    }
}

const std::string& executable_at_start() { return g_executable_at_start; }

std::string Platform::current_executable() { return g_executable_at_start; }

Status Platform::spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = args;
    if (argv.empty()) argv.push_back(program);
    std::string file = find_program(program);
    int failed = spawn(file, argv);
    if (failed == ENOEXEC && is_shell_text(file)) {
        // As execvp does: a text file with no format the kernel knows is a shell script. A binary
        // one is no script, and a failed start.
        std::vector<std::string> shell_argv = {"/bin/sh", file};
        shell_argv.insert(shell_argv.end(), argv.begin() + 1, argv.end());
        failed = spawn("/bin/sh", shell_argv);
    }
    if (failed != 0) return make_error("cannot start " + program + ": " + std::strerror(failed));
    return Ok{};
}

}  // namespace velko::platform
