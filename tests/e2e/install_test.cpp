// The program as a packager's `cmake --install` lays it out: the installed files at their
// places, and the installed program running from there with the web-process extension installed
// beside it rather than the build tree's.
#include "harness/e2e_fixture.h"
#include "harness/link_recorder.h"
#include "harness/outside_server.h"
#include "harness/program_processes.h"

#include "support/child_process.h"
#include "support/file_contents.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

namespace velko::e2e {
namespace {

using namespace std::chrono_literals;

const std::string EXTENSION_FILE = "libvelko-web-extension.so";
const std::string ICON_FILE = "email.velko.desktop.png";

class InstallTest : public E2eTest {
protected:
    // Installs this build into the scratch folder m_stage as a package build does it: the
    // prefix /usr, and DESTDIR in front of every path.
    void install() {
        m_stage = m_sandbox->root() / "stage";
        std::vector<std::string> env = base_env();
        env.push_back("DESTDIR=" + m_stage.string());
        auto installing = test::ChildProcess::spawn({
            .argv = {VELKO_CMAKE_COMMAND, "--install", VELKO_BINARY_DIR, "--prefix", "/usr"},
            .env = env,
            .stdout_path = (m_sandbox->root() / "install.out").string(),
            .stderr_path = (m_sandbox->root() / "install.err").string(),
        });
        ASSERT_TRUE(installing) << installing.error().message;
        ASSERT_EQ(installing->wait_for_exit(60s), std::optional<int>(0))
            << test::read_file((m_sandbox->root() / "install.err").string());
    }

    std::filesystem::path usr() const { return m_stage / "usr"; }
    std::filesystem::path desktop_entry() const { return usr() / "share/applications/email.velko.desktop.desktop"; }
    std::filesystem::path extension_folder() const {
        return usr() / VELKO_INSTALL_LIBDIR / "velko-email" / "web-extensions";
    }

    std::filesystem::path m_stage;
};

// The value of `key` in the desktop entry `text`; empty when it has none.
std::string entry_value(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return "";
}

// The width and height that a PNG file's header gives.
std::pair<int, int> png_size(const std::filesystem::path& file) {
    std::string bytes = test::read_file(file.string());
    if (bytes.size() < 24) return {0, 0};
    auto number = [&](std::size_t at) {
        int value = 0;
        for (std::size_t i = at; i < at + 4; ++i) value = value * 256 + static_cast<unsigned char>(bytes[i]);
        return value;
    };
    return {number(16), number(20)};
}

TEST_F(InstallTest, PutsTheProgramItsExtensionIconsAndDesktopEntryInPlaceAndNothingElse) {
    ASSERT_NO_FATAL_FAILURE(install());

    std::vector<std::filesystem::path> installed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_stage)) {
        if (!entry.is_directory()) installed.push_back(std::filesystem::relative(entry.path(), usr()));
    }
    std::sort(installed.begin(), installed.end());
    const std::filesystem::path icons = "share/icons/hicolor";
    std::vector<std::filesystem::path> expected = {
        "bin/velko-email",
        std::filesystem::relative(extension_folder(), usr()) / EXTENSION_FILE,
        icons / "128x128/apps" / ICON_FILE,
        icons / "256x256/apps" / ICON_FILE,
        icons / "32x32/apps" / ICON_FILE,
        std::filesystem::relative(desktop_entry(), usr()),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(installed, expected);

    for (int size : {32, 128, 256}) {
        std::string folder = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_EQ(png_size(usr() / icons / folder / "apps" / ICON_FILE), std::make_pair(size, size)) << folder;
    }

    const std::string said = (m_sandbox->root() / "validate.out").string();
    auto validating = test::ChildProcess::spawn({
        .argv = {"desktop-file-validate", desktop_entry().string()},
        .env = base_env(),
        .stdout_path = said,
        .stderr_path = said,
    });
    ASSERT_TRUE(validating) << validating.error().message;
    EXPECT_EQ(validating->wait_for_exit(30s), std::optional<int>(0));
    // Not even a hint.
    EXPECT_EQ(test::read_file(said), "");
}

// The installed program opens window "main" on the sign-in page, of the window class that its
// desktop entry names, and its navigation guard refuses a form post to an outside host before it
// leaves. The build tree's extension stays where it is, for the other tests; the file that the
// web engine's processes mapped shows that the installed program loaded the installed one.
TEST_F(InstallTest, TheInstalledProgramRunsWithItsInstalledExtension) {
    ASSERT_NO_FATAL_FAILURE(install());
    m_program_file = usr() / "bin/velko-email";
    OutsideServer outside(OutsideServer::Scheme::https);
    m_service.set_placeholder("OUTSIDE", outside.base_url());
    ASSERT_TRUE(install_link_recorder(*m_sandbox));
    ASSERT_NO_FATAL_FAILURE(start_desktop({1920, 1080}, WindowManager::openbox));
    m_service.serve_as_sign_in_page("post_outside.html");
    auto program = launch_program();
    ASSERT_TRUE(program) << program.error().message;
    auto loaded = next_report("loaded");
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(running_programs(*m_sandbox, m_program_file), std::vector<pid_t>{program->pid()});
    EXPECT_EQ(loaded->value("href", "?"), "https://localhost:" + std::to_string(SERVICE_PORT) + "/signin");
    auto window = main_window();
    ASSERT_TRUE(window) << window.error().message;
    // xprop: WM_CLASS(STRING) = "<instance>", "<class>"
    auto wm_class = test::run_command({"xprop", "-id", window->id(), "WM_CLASS"}, session_env());
    ASSERT_TRUE(wm_class) << wm_class.error().message;
    std::string startup_class = entry_value(test::read_file(desktop_entry().string()), "StartupWMClass");
    EXPECT_TRUE(wm_class->ends_with(", \"" + startup_class + "\"\n")) << *wm_class;
    auto after = next_report("after-post");
    ASSERT_TRUE(after) << after.error().message;
    // Still the sign-in page: the post did not replace it.
    EXPECT_EQ(after->value("id", "?"), loaded->value("id", "!"));
    EXPECT_EQ(m_service.sign_in_requests(), 1);
    EXPECT_EQ(outside.requests(), std::vector<std::string>{});
    // Refused, the post went to the desktop's default program instead.
    std::vector<std::string> links;
    for (int tries = 0; tries < 100 && links.empty(); ++tries) {
        std::this_thread::sleep_for(100ms);
        links = recorded_links(*m_sandbox);
    }
    EXPECT_EQ(links, std::vector<std::string>{outside.base_url() + "/post"});

    const std::string installed_extension = (std::filesystem::canonical(extension_folder()) / EXTENSION_FILE).string();
    EXPECT_EQ(mapped_files(*m_sandbox, EXTENSION_FILE), std::vector<std::string>{installed_extension});
}

}  // namespace
}  // namespace velko::e2e
