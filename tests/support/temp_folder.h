#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velko::test {

// Makes a fresh folder "<prefix>-XXXXXX" under the system's temporary folder.
Result<std::filesystem::path> make_temp_folder(std::string_view prefix);

// A fresh folder for one test, removed with everything in it when this goes. Throws when no
// folder can be made, which fails the test that asked for it.
class TempFolder {
public:
    explicit TempFolder(std::string_view prefix = "velko-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    // The path of `name` inside the folder.
    std::string file(std::string_view name) const;

private:
    std::string m_path;
};

}  // namespace velko::test
