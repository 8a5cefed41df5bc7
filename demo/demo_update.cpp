#include "demo_update.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace velko::demo {
namespace {

// The text between single quotes in a shell script.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string base64(const std::string& bytes) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t at = 0; at < bytes.size(); at += 3) {
        uint32_t group = static_cast<uint8_t>(bytes[at]) << 16;
        if (at + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[at + 1]) << 8;
        if (at + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[at + 2]);
        out += ALPHABET[(group >> 18) & 63];
        out += ALPHABET[(group >> 12) & 63];
        out += at + 1 < bytes.size() ? ALPHABET[(group >> 6) & 63] : '=';
        out += at + 2 < bytes.size() ? ALPHABET[group & 63] : '=';
    }
    return out;
}

Status run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return make_error("cannot run " + args[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return make_error(args[0] + " failed");
    return Ok{};
}

std::string installer_script(const std::string& program) {
    return "MZ=1\n"
           "# The Velko Email demo's installer: it installs nothing. It says that it ran, then starts\n"
           "# the program again with the arguments that follow /ARGS.\n"
           "message=\"The Velko Email demo installer ran with: $*\"\n"
           "printf '%s\\n' \"$message\" >&2\n"
           "if command -v notify-send >/dev/null 2>&1; then notify-send 'Velko Email' \"$message\" || true; fi\n"
           "while [ $# -gt 0 ] && [ \"$1\" != /ARGS ]; do shift; done\n"
           "[ $# -gt 0 ] && shift\n"
           "exec " + shell_quoted(program) + " \"$@\"\n";
}

}  // namespace

Result<DemoUpdate> make_demo_update(const std::string& program, const std::string& key_file) {
    std::string folder = (std::filesystem::temp_directory_path() / "velko-demo-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return make_error("cannot make a temporary folder");
    std::string installer = installer_script(program);
    std::string file = folder + "/installer.exe";
    {
        std::ofstream out(file, std::ios::binary);
        out << installer;
    }
    Status signed_file = run({"minisign", "-S", "-s", key_file, "-m", file, "-x", file + ".minisig", "-t",
                              std::string("version:") + DEMO_UPDATE_VERSION});
    std::ifstream in(file + ".minisig", std::ios::binary);
    std::ostringstream signature;
    signature << in.rdbuf();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!signed_file) return signed_file.error();
    return DemoUpdate{installer, base64(signature.str())};
}

}  // namespace velko::demo
