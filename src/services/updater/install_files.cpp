#include "services/updater/install_files.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/files.h"

namespace velko::updater {
namespace {

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

struct ArchiveReader {
    archive* handle = archive_read_new();
    ~ArchiveReader() { archive_read_free(handle); }
};

struct ArchiveWriter {
    archive* handle = archive_write_disk_new();
    ~ArchiveWriter() { archive_write_free(handle); }
};

Status copy_entry_data(archive* reader, archive* writer) {
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int read = archive_read_data_block(reader, &block, &size, &offset);
        if (read == ARCHIVE_EOF) return Ok{};
        if (read < ARCHIVE_WARN) return make_error(std::string("cannot read the archive: ") + archive_error_string(reader));
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
            return make_error(std::string("cannot extract the archive: ") + archive_error_string(writer));
        }
    }
}

}  // namespace

std::string user_temp_folder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? std::string(folder) : std::string("/tmp");
}

Result<std::string> make_update_folder(const std::string& parent, const std::string& application,
                                       const std::string& version) {
    // mkdtemp picks the six characters from letters and digits, creates the folder only if
    // the name is free, and gives it mode 0700.
    std::string pattern = join_path(parent, application + "-" + version + "-updater-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) return make_error(system_error("cannot make a folder in " + parent));
    return pattern;
}

Status write_new_file(const std::string& path, std::span<const uint8_t> content) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd < 0) return make_error(system_error("cannot create " + path));
    size_t written = 0;
    while (written < content.size()) {
        // Linux writes at most about 2 GiB in one call.
        size_t piece = std::min<size_t>(content.size() - written, size_t{1} << 30);
        ssize_t n = write(fd, content.data() + written, piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Error error = make_error(system_error("cannot write " + path));
            close(fd);
            return error;
        }
        written += static_cast<size_t>(n);
    }
    if (close(fd) != 0) return make_error(system_error("cannot write " + path));
    return Ok{};
}

bool is_safe_entry_name(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    size_t at = 0;
    while (at <= name.size()) {
        size_t slash = name.find('/', at);
        std::string_view part = name.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
        if (part == "..") return false;
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    return true;
}

Status extract_zip(std::span<const uint8_t> content, const std::string& folder) {
    ArchiveReader reader;
    ArchiveWriter writer;
    archive_read_support_format_zip(reader.handle);
    // libarchive's own guards as well, in case a name reaches it that the check below let by.
    // (Its guard against absolute names cannot be used: every name is made absolute below,
    // inside the folder.)
    archive_write_disk_set_options(writer.handle, ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    if (archive_read_open_memory(reader.handle, content.data(), content.size()) != ARCHIVE_OK) {
        return make_error(std::string("cannot read the archive: ") + archive_error_string(reader.handle));
    }
    for (;;) {
        archive_entry* entry = nullptr;
        int next = archive_read_next_header(reader.handle, &entry);
        if (next == ARCHIVE_EOF) return Ok{};
        if (next < ARCHIVE_WARN) {
            return make_error(std::string("cannot read the archive: ") + archive_error_string(reader.handle));
        }
        const char* stored = archive_entry_pathname(entry);
        std::string name = stored ? stored : "";
        // The archive comes from outside: nothing in it may reach beyond the folder.
        if (!is_safe_entry_name(name)) return make_error("the archive names a place outside its folder: " + name);
        mode_t type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR)) {
            return make_error("the archive holds an entry that is not a file or a folder: " + name);
        }
        archive_entry_set_pathname(entry, join_path(folder, name).c_str());
        archive_entry_set_perm(entry, 0700);
        if (archive_write_header(writer.handle, entry) < ARCHIVE_WARN) {
            return make_error(std::string("cannot extract the archive: ") + archive_error_string(writer.handle));
        }
        if (type == AE_IFREG) {
            if (Status copied = copy_entry_data(reader.handle, writer.handle); !copied) return copied;
        }
        if (archive_write_finish_entry(writer.handle) < ARCHIVE_WARN) {
            return make_error(std::string("cannot extract the archive: ") + archive_error_string(writer.handle));
        }
    }
}

std::optional<FoundInstaller> find_installer(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
    if (!listing) return std::nullopt;
    while (dirent* entry = readdir(listing.get())) {
        std::string_view name = entry->d_name;
        size_t dot = name.rfind('.');
        if (dot == std::string_view::npos) continue;
        std::string_view extension = name.substr(dot + 1);
        std::optional<ContentKind> kind;
        if (extension == "exe") kind = ContentKind::Nsis;
        if (extension == "msi") kind = ContentKind::Msi;
        if (!kind) continue;
        std::string path = join_path(folder, name);
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        return FoundInstaller{path, *kind};
    }
    return std::nullopt;
}

}  // namespace velko::updater
