#include "support/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace velko::test {

Result<std::filesystem::path> make_temp_folder(std::string_view prefix) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return make_error("no temporary folder: " + error.message());
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return make_error("cannot make a folder like " + pattern + ": " + std::strerror(errno));
    }
    return std::filesystem::path(pattern);
}

TempFolder::TempFolder(std::string_view prefix) {
    Result<std::filesystem::path> made = make_temp_folder(prefix);
    if (!made) throw std::runtime_error(made.error().message);
    m_path = made->string();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempFolder::file(std::string_view name) const { return (std::filesystem::path(m_path) / name).string(); }

}  // namespace velko::test
