#pragma once

#include <string>
#include <string_view>

namespace velko::test {

// The whole file as bytes; throws when it cannot be read, which fails the test.
std::string read_file(const std::string& path);

// Replaces the file's content; throws when it cannot be written.
void write_file(const std::string& path, std::string_view content);

}  // namespace velko::test
