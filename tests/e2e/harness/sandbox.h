#pragma once

#include "base/result.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velko::e2e {

// A throw-away user for one test: a temporary folder holding HOME, the XDG configuration,
// data, cache and runtime folders (the runtime one with mode 0700, as the XDG rules ask) and
// the temporary folder (TMPDIR). Everything under it is removed when the sandbox goes.
class Sandbox {
public:
    static Result<std::unique_ptr<Sandbox>> create();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path home() const { return m_root / "home"; }
    std::filesystem::path config_home() const { return m_root / "config"; }
    std::filesystem::path data_home() const { return m_root / "data"; }
    std::filesystem::path cache_home() const { return m_root / "cache"; }
    std::filesystem::path runtime_dir() const { return m_root / "runtime"; }
    std::filesystem::path temp_dir() const { return m_root / "tmp"; }

    // The program's configuration folder, where "zoom-1" lives.
    std::filesystem::path app_config_folder() const {
        return config_home() / "email.velko.desktop";
    }

    // HOME, the five XDG variables and TMPDIR, as "NAME=value" entries.
    std::vector<std::string> env() const;

private:
    explicit Sandbox(std::filesystem::path root) : m_root(std::move(root)) {}

    std::filesystem::path m_root;
};

}  // namespace velko::e2e
