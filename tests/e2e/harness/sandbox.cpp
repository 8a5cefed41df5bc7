/*
 * Builds a per-test folder tree under a fresh temporary folder, along with the environment entries
 * that point the program at it.
 */
#include "sandbox.h"

#include "support/temp_folder.h"

#include <system_error>

namespace velko::e2e {

Result<std::unique_ptr<Sandbox>> Sandbox::create() {
    Result<std::filesystem::path> root = test::make_temp_folder("velko-e2e");
    if (!root) return root.error();
    // The constructor is private, so create() is the only way to get a Sandbox and every one has
    // its folders made.
    std::unique_ptr<Sandbox> sandbox(new Sandbox(*root));
    std::error_code error;
    for (const auto& folder : {sandbox->home(), sandbox->config_home(), sandbox->data_home(),
                               sandbox->cache_home(), sandbox->runtime_dir(), sandbox->temp_dir()}) {
        // Creation stops at the first folder that fails; the returned error then destroys the
        // sandbox, which removes the root.
        std::filesystem::create_directories(folder, error);
        if (error) return make_error("cannot make " + folder.string() + ": " + error.message());
    }
    // The replace option sets exactly owner read, write and execute, whatever the umask left.
    std::filesystem::permissions(sandbox->runtime_dir(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    if (error) return make_error("cannot restrict the runtime folder: " + error.message());
    return sandbox;
}

Sandbox::~Sandbox() {
    std::error_code ignored;
    // Errors are ignored, since a destructor cannot report them.
    std::filesystem::remove_all(m_root, ignored);
}

std::vector<std::string> Sandbox::env() const {
    return {
        "HOME=" + home().string(),
        "XDG_CONFIG_HOME=" + config_home().string(),
        "XDG_DATA_HOME=" + data_home().string(),
        "XDG_CACHE_HOME=" + cache_home().string(),
        "XDG_RUNTIME_DIR=" + runtime_dir().string(),
        "TMPDIR=" + temp_dir().string(),
    };
}

}  // namespace velko::e2e
