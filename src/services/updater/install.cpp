#include "services/updater/install.h"

#include <filesystem>

#include "base/files.h"
#include "services/updater/install_files.h"
#include "services/updater/installer_arguments.h"
#include "services/updater/installer_kind.h"
#include "shell/process.h"

namespace velko::updater {
namespace {

// The temporary folder, removed when the installation does not get as far as the start.
class UpdateFolder {
public:
    explicit UpdateFolder(std::string path) : m_path(std::move(path)) {}
    ~UpdateFolder() {
        if (m_keep) return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    UpdateFolder(const UpdateFolder&) = delete;
    UpdateFolder& operator=(const UpdateFolder&) = delete;
    const std::string& path() const { return m_path; }
    // The installer runs from it and is left to clear it.
    void keep() { m_keep = true; }

private:
    std::string m_path;
    bool m_keep = false;
};

struct Installer {
    std::string path;
    ContentKind kind;
};

Result<Installer> place_installer(const UpdateFolder& folder, ContentKind kind, std::span<const uint8_t> content,
                                  const InstallationContext& installation) {
    if (kind == ContentKind::Zip) {
        if (Status extracted = extract_zip(content, folder.path()); !extracted) return extracted.error();
        std::optional<FoundInstaller> found = find_installer(folder.path());
        if (!found) return make_error("the archive holds no installer at its top level");
        return Installer{found->path, found->kind};
    }
    std::string name = installation.application_name + "-" + installation.version + "-installer" +
                       (kind == ContentKind::Msi ? ".msi" : ".exe");
    std::string path = join_path(folder.path(), name);
    if (Status written = write_new_file(path, content); !written) return written.error();
    return Installer{path, kind};
}

}  // namespace

InstallLauncher process_launcher(const shell::ApplicationHandle& app) {
    platform::Platform& platform = app.platform();
    return InstallLauncher{
        .temp_folder = user_temp_folder(),
        .before_exit = [app] { shell::clean_up_shell(app); },
        .start = [&platform](const std::string& program, const std::vector<std::string>& argv) {
            return platform.spawn_detached(program, argv);
        },
        .exit = [] { shell::exit_process(0); },
    };
}

InstallOutcome install_update(const UpdateDescription& description, std::span<const uint8_t> content,
                              const InstallLauncher& launcher) {
    const InstallationContext& installation = description.installation;
    ContentKind kind = content_kind(content);
    if (kind == ContentKind::None) return {make_error("the update is no installer this program knows"), false};

    Result<std::string> made =
        make_update_folder(launcher.temp_folder, installation.application_name, installation.version);
    if (!made) return {made.error(), false};
    UpdateFolder folder(std::move(made).value());
    Result<Installer> installer = place_installer(folder, kind, content, installation);
    if (!installer) return {installer.error(), false};

    if (launcher.before_exit) launcher.before_exit();

    std::string program = installer->path;
    std::vector<std::string> parameters;
    if (installer->kind == ContentKind::Msi) {
        program = msiexec_program();
        parameters = msi_parameters(installation, installer->path);
    } else {
        parameters = nsis_parameters(installation);
    }
    // The parameters travel as one command-line text, as the installer reads them; here the
    // text is split back into arguments by the same rules.
    std::vector<std::string> argv = {program};
    for (std::string& argument : split_command_line(join_parameters(parameters))) argv.push_back(std::move(argument));
    if (Status started = launcher.start(program, argv); !started) return {started.error(), true};
    folder.keep();
    launcher.exit();
    return {Ok{}, true};
}

}  // namespace velko::updater
