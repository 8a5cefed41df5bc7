#include "support/file_contents.h"

#include <fstream>
#include <stdexcept>

#include "base/files.h"

namespace velko::test {

std::string read_file(const std::string& path) {
    Result<std::vector<uint8_t>> bytes = read_file_bytes(path);
    if (!bytes) throw std::runtime_error("cannot read " + path + ": " + bytes.error().message);
    return std::string(bytes->begin(), bytes->end());
}

void write_file(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace velko::test
