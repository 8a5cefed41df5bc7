#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

}  // namespace

std::string Platform::current_executable() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

Status Platform::spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = args;
    if (argv.empty()) argv.push_back(program);
    std::string file = find_program(program);
    int failed = spawn(file, argv);
    if (failed == ENOEXEC) {
        // As execvp does: a file with no format the kernel knows is a shell script.
        std::vector<std::string> shell_argv = {"/bin/sh", file};
        shell_argv.insert(shell_argv.end(), argv.begin() + 1, argv.end());
        failed = spawn("/bin/sh", shell_argv);
    }
    if (failed != 0) return make_error("cannot start " + program + ": " + std::strerror(failed));
    return Ok{};
}

}  // namespace velko::platform
