#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/background_flush.h"
#include "base/text.h"

namespace velko {

namespace {

std::string system_error_text(int error_number) {
    return std::system_category().message(error_number);
}

Error file_error(const char* action, const std::string& path, int error_number) {
    return make_error(std::string("cannot ") + action + " " + quote_text(path) + ": " +
                      system_error_text(error_number));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }

    int get() const { return m_fd; }

    // Closes now, so that a write error that only shows at close is seen.
    int close() {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

// A new file's path that is removed again unless the caller keeps it.
class TemporaryPath {
public:
    explicit TemporaryPath(std::string path) : m_path(std::move(path)) {}
    TemporaryPath(const TemporaryPath&) = delete;
    TemporaryPath& operator=(const TemporaryPath&) = delete;
    ~TemporaryPath() {
        if (!m_kept) ::unlink(m_path.c_str());
    }

    const std::string& path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    std::string m_path;
    bool m_kept = false;
};

std::string parent_folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Status write_all(int fd, std::string_view content, const std::string& path) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return file_error("write", path, errno);
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return Ok{};
}

enum class Flush { Now, Later };

// Writes, flushes (unless told not to) and closes the new file; the caller removes it on failure.
Status fill_new_file(FileDescriptor& file, const std::string& temporary, std::string_view content,
                     Flush flush) {
    Status written = write_all(file.get(), content, temporary);
    if (!written.ok()) return written;
    if (flush == Flush::Now && ::fsync(file.get()) != 0) return file_error("flush", temporary, errno);
    if (file.close() != 0) return file_error("close", temporary, errno);
    return Ok{};
}

constexpr std::string_view TEMPORARY_MARK = ".tmp-";

std::string temporary_name_for(const std::string& path) {
    // Unique within the process by the counter and across processes by the process id.
    static std::atomic<unsigned> counter{0};
    return path + std::string(TEMPORARY_MARK) + std::to_string(::getpid()) + "-" +
           std::to_string(counter++);
}

// Writes the new file beside `path` and renames it over `path`.
Status write_and_rename(const std::string& path, std::string_view content, Flush flush) {
    const std::string temporary_name = temporary_name_for(path);
    FileDescriptor file(
        ::open(temporary_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.get() < 0) return file_error("create a file beside", path, errno);
    TemporaryPath temporary(temporary_name);
    Status filled = fill_new_file(file, temporary.path(), content, flush);
    if (!filled.ok()) return filled;
    if (::rename(temporary.path().c_str(), path.c_str()) != 0) {
        return file_error("replace", path, errno);
    }
    temporary.keep();
    return Ok{};
}

}  // namespace

namespace {

// Where the extension of a file name starts (its dot), or the name's end when it has none.
std::size_t extension_start(std::string_view name) {
    const std::size_t last = name.rfind('.');
    if (last == std::string_view::npos || last == 0) return name.size();
    // The compressors' suffixes that follow an archive's own extension (".tar.gz").
    static constexpr std::string_view compressed[] = {"gz", "bz2", "xz", "zst", "lz", "lzma", "z", "bz"};
    const std::string_view suffix = name.substr(last + 1);
    const bool is_compressed = std::any_of(std::begin(compressed), std::end(compressed), [&](std::string_view c) {
        return c.size() == suffix.size() &&
               std::equal(c.begin(), c.end(), suffix.begin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    });
    if (!is_compressed) return last;
    const std::size_t before = name.rfind('.', last - 1);
    // An archive extension of one to four characters, after at least one character of name.
    if (before == std::string_view::npos || before == 0 || last - before < 2 || last - before > 5) return last;
    return before;
}

// The text cut to at most `limit` bytes at a UTF-8 character's edge.
std::string_view cut_to(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::string numbered_file_name(std::string_view name, unsigned number) {
    const std::string mark = number == 0 ? std::string() : " (" + std::to_string(number) + ")";
    std::string_view stem = name.substr(0, extension_start(name));
    std::string_view extension = name.substr(stem.size());
    if (stem.size() + mark.size() + extension.size() <= FILE_NAME_LIMIT) {
        return std::string(stem) + mark + std::string(extension);
    }
    // Too long: the part before the extension gives way, down to its first character; when even
    // that leaves no room, the whole name is the part that gives way.
    std::size_t first_character = 1;
    while (first_character < stem.size() && (static_cast<unsigned char>(stem[first_character]) & 0xC0) == 0x80) {
        ++first_character;
    }
    if (!stem.empty() && first_character + mark.size() + extension.size() <= FILE_NAME_LIMIT) {
        return std::string(cut_to(stem, FILE_NAME_LIMIT - mark.size() - extension.size())) + mark +
               std::string(extension);
    }
    return std::string(cut_to(name, FILE_NAME_LIMIT - mark.size())) + mark;
}

Status create_folder_tree(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        return make_error("cannot create the folder " + quote_text(path) + ": " + error.message());
    }
    if (!std::filesystem::is_directory(path, error)) {
        return make_error("cannot create the folder " + quote_text(path) + ": " +
                          system_error_text(EEXIST));
    }
    return Ok{};
}

std::string join_path(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    std::string joined(folder);
    if (joined.back() != '/') joined += '/';
    joined += name;
    return joined;
}

Result<std::vector<uint8_t>> read_file_bytes(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return file_error("open", path, errno);
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    while (true) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0) return bytes;
        if (count < 0) {
            if (errno == EINTR) continue;
            return file_error("read", path, errno);
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
}

Result<std::string> read_text_file(const std::string& path) {
    Result<std::vector<uint8_t>> bytes = read_file_bytes(path);
    if (!bytes.ok()) return bytes.error();
    std::string text(bytes->begin(), bytes->end());
    if (!is_valid_utf8(text)) return make_error(quote_text(path) + " is not valid UTF-8 text");
    return text;
}

Status replace_file_atomically(const std::string& path, std::string_view content) {
    Status replaced = write_and_rename(path, content, Flush::Now);
    if (!replaced.ok()) return replaced;
    // Without flushing the folder the rename itself may be lost in a crash, leaving the old file.
    const std::string folder = parent_folder(path);
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0 || ::fsync(directory.get()) != 0) {
        return file_error("flush the folder", folder, errno);
    }
    return Ok{};
}

Status replace_file_flushing_later(const std::string& path, std::string_view content) {
    Status replaced = write_and_rename(path, content, Flush::Later);
    if (replaced.ok()) flush_in_background(path);
    return replaced;
}

namespace {

// Whether the process of this id, read from a leftover's name, has ended. This process and any
// process that runs (or that exists but is not ours to signal) have not.
bool process_has_ended(long process) {
    if (process <= 0 || process == ::getpid()) return false;
    return ::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH;
}

}  // namespace

void remove_replacement_leftovers(const std::string& path) {
    const std::string folder = parent_folder(path);
    const std::size_t slash = path.rfind('/');
    const std::string prefix =
        (slash == std::string::npos ? path : path.substr(slash + 1)) + std::string(TEMPORARY_MARK);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        // The writer's process id follows the mark; a running writer may still rename its file.
        const std::string rest = name.substr(prefix.size());
        const long writer = std::strtol(rest.c_str(), nullptr, 10);
        if (writer > 0 && !process_has_ended(writer)) continue;
        std::filesystem::remove(entry.path(), error);
    }
}

void remove_process_folder_leftovers(const std::string& folder, std::string_view prefix) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const std::string rest = name.substr(prefix.size());
        char* end = nullptr;
        const long owner = std::strtol(rest.c_str(), &end, 10);
        if (end == rest.c_str() || *end != '-' || !std::isdigit(static_cast<unsigned char>(rest[0]))) continue;
        std::error_code not_a_folder;
        if (!entry.is_directory(not_a_folder) || entry.is_symlink(not_a_folder)) continue;
        if (!process_has_ended(owner)) continue;
        std::error_code unreadable;
        for (const auto& inner : std::filesystem::directory_iterator(entry.path(), unreadable)) {
            std::error_code kept;
            if (!inner.is_directory(kept)) std::filesystem::remove(inner.path(), kept);
        }
        std::filesystem::remove(entry.path(), unreadable);
    }
}

}  // namespace velko
