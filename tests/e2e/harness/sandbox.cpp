#include "sandbox.h"

#include <cstdlib>
#include <system_error>

namespace velko::e2e {

Result<std::unique_ptr<Sandbox>> Sandbox::create() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velko-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return make_error("cannot make a temporary folder");
    std::unique_ptr<Sandbox> sandbox(new Sandbox(pattern));
    std::error_code error;
    for (const auto& folder : {sandbox->home(), sandbox->config_home(), sandbox->data_home(),
                               sandbox->cache_home(), sandbox->runtime_dir()}) {
        std::filesystem::create_directories(folder, error);
        if (error) return make_error("cannot make " + folder.string() + ": " + error.message());
    }
    std::filesystem::permissions(sandbox->runtime_dir(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    if (error) return make_error("cannot restrict the runtime folder: " + error.message());
    return sandbox;
}

Sandbox::~Sandbox() {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

std::vector<std::string> Sandbox::env() const {
    return {
        "HOME=" + home().string(),
        "XDG_CONFIG_HOME=" + config_home().string(),
        "XDG_DATA_HOME=" + data_home().string(),
        "XDG_CACHE_HOME=" + cache_home().string(),
        "XDG_RUNTIME_DIR=" + runtime_dir().string(),
    };
}

}  // namespace velko::e2e
