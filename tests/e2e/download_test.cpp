// Downloads as the user finds them on the disk: a name the download folder already holds gets a
// numbered copy beside it ("welcome (1).txt"), whoever starts the download (the service's page
// or an outside frame inside it, with no click), and the file already there stays as it was; a
// download folder that does not exist yet is made.
#include "support/eventually.h"
#include "harness/e2e_fixture.h"
#include "harness/outside_server.h"
#include "base/files.h"
#include "support/file_contents.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

namespace velko::e2e {
namespace {

using namespace std::chrono_literals;

const std::string WELCOME = "Welcome to Velko Email.\n";
const std::string USERS_WELCOME = "the user's own welcome, kept for years\n";
const std::string USERS_REPORT = "the user's own report\n";

class DownloadTest : public E2eTest {
protected:
    // Starts the program on the downloads page, whose frame of `outside` downloads "report.pdf"
    // as it loads, and waits for the page's "loaded" report and window "main".
    void open_downloads_page(const OutsideServer& outside) {
        // Another origin than the service's (another port), of the host whose certificate the
        // program already trusts for the service.
        std::string address = outside.base_url();
        address.replace(address.find("127.0.0.1"), 9, "localhost");
        m_service.set_placeholder("ATTACHMENT", address + "/report.pdf");
        m_service.serve_as_sign_in_page("downloads.html");
        ASSERT_NO_FATAL_FAILURE(start_desktop({1920, 1080}, WindowManager::openbox));
        auto program = launch_program();
        ASSERT_TRUE(program) << program.error().message;
        m_program.emplace(std::move(*program));
        auto loaded = next_report();
        ASSERT_TRUE(loaded) << loaded.error().message;
        m_link = {(*loaded)["place"][0].get<int>(), (*loaded)["place"][1].get<int>()};
        auto window = main_window();
        ASSERT_TRUE(window) << window.error().message;
        m_window.emplace(std::move(*window));
    }

    void click_download_link() {
        ASSERT_TRUE(m_window->click(m_link.first, m_link.second));
        auto clicked = next_report();
        ASSERT_TRUE(clicked) << clicked.error().message;
        ASSERT_EQ(clicked->value("stage", "?"), "clicked");
    }

    // The folder's files with their contents, once they are `expected` or after a minute.
    static std::map<std::string, std::string> files_in(const std::filesystem::path& folder,
                                                       const std::map<std::string, std::string>& expected) {
        std::map<std::string, std::string> found;
        test::eventually([&] {
            found.clear();
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
                Result<std::vector<uint8_t>> bytes = read_file_bytes(entry.path().string());
                found[entry.path().filename().string()] = bytes ? std::string(bytes->begin(), bytes->end()) : "?";
            }
            return found == expected;
        }, 60s, 100ms);
        return found;
    }

    static std::string requests_of(OutsideServer& outside) {
        std::string text = "the outside server's requests:";
        for (const std::string& request : outside.requests()) text += " " + request;
        return text + "\n";
    }

    std::optional<test::ChildProcess> m_program;
    std::optional<XWindow> m_window;
    std::pair<int, int> m_link;
};

// The user has "welcome.txt" and "report.pdf" already. The outside frame's "report.pdf" and two
// downloads of "welcome.txt" each get a name of their own; the user's files are untouched.
TEST_F(DownloadTest, ANameTheFolderHoldsGetsANumberedCopyAndTheUsersFileStays) {
    const std::filesystem::path folder = m_sandbox->home() / "Downloads";
    std::filesystem::create_directories(folder);
    test::write_file((folder / "welcome.txt").string(), USERS_WELCOME);
    test::write_file((folder / "report.pdf").string(), USERS_REPORT);

    OutsideServer outside(OutsideServer::Scheme::https);
    ASSERT_NO_FATAL_FAILURE(open_downloads_page(outside));
    const std::map<std::string, std::string> after_frame{
        {"welcome.txt", USERS_WELCOME}, {"report.pdf", USERS_REPORT}, {"report (1).pdf", std::string(OUTSIDE_REPORT)}};
    ASSERT_EQ(files_in(folder, after_frame), after_frame) << requests_of(outside) << program_stderr(1);

    ASSERT_NO_FATAL_FAILURE(click_download_link());
    ASSERT_NO_FATAL_FAILURE(click_download_link());
    std::map<std::string, std::string> expected = after_frame;
    expected["welcome (1).txt"] = WELCOME;
    expected["welcome (2).txt"] = WELCOME;
    EXPECT_EQ(files_in(folder, expected), expected) << program_stderr(1);
    EXPECT_TRUE(m_program->running());
}

struct MissingFolderCase {
    const char* name;
    // The user's XDG download folder, below HOME; none: the desktop names none.
    std::optional<std::string> xdg_folder;
};

class DownloadFolderTest : public DownloadTest, public ::testing::WithParamInterface<MissingFolderCase> {};

// A fresh account has no download folder yet: it is made, and the download saved into it.
TEST_P(DownloadFolderTest, AMissingDownloadFolderIsMadeForTheDownload) {
    const MissingFolderCase& c = GetParam();
    std::filesystem::path folder = m_sandbox->home() / "Downloads";
    if (c.xdg_folder) {
        test::write_file((m_sandbox->config_home() / "user-dirs.dirs").string(),
                         "XDG_DOWNLOAD_DIR=\"$HOME/" + *c.xdg_folder + "\"\n");
        folder = m_sandbox->home() / *c.xdg_folder;
    }
    OutsideServer outside(OutsideServer::Scheme::https);
    ASSERT_NO_FATAL_FAILURE(open_downloads_page(outside));
    ASSERT_NO_FATAL_FAILURE(click_download_link());
    const std::map<std::string, std::string> expected{{"report.pdf", std::string(OUTSIDE_REPORT)},
                                                      {"welcome.txt", WELCOME}};
    EXPECT_EQ(files_in(folder, expected), expected) << program_stderr(1);
    if (c.xdg_folder) {
        EXPECT_FALSE(std::filesystem::exists(m_sandbox->home() / "Downloads"));
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, DownloadFolderTest,
                         ::testing::Values(MissingFolderCase{"HomeDownloads", std::nullopt},
                                           MissingFolderCase{"XdgDownloadFolder", "Fetched/Mine"}),
                         [](const ::testing::TestParamInfo<MissingFolderCase>& param) { return param.param.name; });

}  // namespace
}  // namespace velko::e2e
