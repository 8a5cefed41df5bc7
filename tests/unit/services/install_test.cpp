#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "services/updater/install.h"
#include "services/updater/install_files.h"
#include "support/file_contents.h"
#include "support/temp_folder.h"
#include "unit/services/updater_test_support.h"

namespace velko::updater {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

struct ZipEntry {
    std::string name;
    std::string content;
    enum class Type { File, Folder, Symlink } type = Type::File;
};

// A ZIP archive made in memory with libarchive's writer.
std::string make_zip(const std::vector<ZipEntry>& entries) {
    std::vector<char> buffer(1 << 20);
    size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    for (const ZipEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        if (e.type == ZipEntry::Type::Folder) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
        } else if (e.type == ZipEntry::Type::Symlink) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.content.c_str());
            archive_entry_set_perm(entry, 0777);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        }
        archive_write_header(writer, entry);
        if (e.type == ZipEntry::Type::File) archive_write_data(writer, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return std::string(buffer.data(), used);
}

std::span<const uint8_t> as_bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

Strings folder_names(const std::string& folder) {
    Strings names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(IsSafeEntryName, RefusesNamesThatLeaveTheFolder) {
    struct Case {
        std::string name;
        bool safe;
    } cases[] = {
        {"setup.exe", true}, {"sub/setup.exe", true}, {"sub/", true}, {"a..b/c", true}, {"./x", true},
        {"", false}, {"/etc/passwd", false}, {"..", false}, {"../x", false}, {"sub/../../x", false},
        {"sub/..", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_safe_entry_name(c.name), c.safe) << c.name;
}

TEST(UpdateFolder, IsNewPrivateAndNamedAfterTheVersion) {
    test::TempFolder parent;
    std::string root = parent.path();
    Result<std::string> first = make_update_folder(root, "Velko Email", "1.2.3");
    Result<std::string> second = make_update_folder(root, "Velko Email", "1.2.3");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    std::string name = fs::path(*first).filename().string();
    EXPECT_THAT(name, ::testing::MatchesRegex("Velko Email-1\\.2\\.3-updater-[A-Za-z0-9]{6}"));
    struct stat info {};
    ASSERT_EQ(stat(first->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(make_update_folder(parent.file("missing"), "Velko Email", "1.2.3"));
}

TEST(UserTempFolder, IsTmpdirOrTmp) {
    const char* saved = std::getenv("TMPDIR");
    std::string kept = saved ? saved : "";
    setenv("TMPDIR", "/var/tmp/mine", 1);
    EXPECT_EQ(user_temp_folder(), "/var/tmp/mine");
    setenv("TMPDIR", "", 1);
    EXPECT_EQ(user_temp_folder(), "/tmp");
    unsetenv("TMPDIR");
    EXPECT_EQ(user_temp_folder(), "/tmp");
    if (saved) setenv("TMPDIR", kept.c_str(), 1);
}

// What an installation asked of its launcher.
struct Launch {
    bool cleaned_up = false;
    bool exited = false;
    std::string program;
    Strings argv;
    std::string installer_content;
};

class Install : public ::testing::Test {
protected:
    UpdateDescription description(Strings program_args = {"/usr/bin/velko-email"}) {
        UpdateDescription d{.version = "1.2.3", .download_url = test::url("https://updates.example/setup.exe")};
        d.version = "1.2.3";
        d.installation.application_name = "Velko Email";
        d.installation.version = "1.2.3";
        d.installation.program_args = std::move(program_args);
        return d;
    }
    InstallLauncher launcher(Status start_result = Ok{}) {
        return InstallLauncher{
            .temp_folder = m_temp.path(),
            .before_exit = [this] { m_launch.cleaned_up = true; },
            .start = [this, start_result](const std::string& program, const Strings& argv) {
                m_launch.program = program;
                m_launch.argv = argv;
                // The launcher runs after the clean-up, with the installer in place.
                EXPECT_TRUE(m_launch.cleaned_up);
                if (fs::exists(argv.at(0))) m_launch.installer_content = test::read_file(argv.at(0));
                return start_result;
            },
            .exit = [this] { m_launch.exited = true; },
        };
    }
    InstallOutcome install(const std::string& content, Status start_result = Ok{},
                           Strings program_args = {"/usr/bin/velko-email"}) {
        return install_update(description(std::move(program_args)), as_bytes(content), launcher(start_result));
    }
    Strings temp_contents() { return folder_names(m_temp.path()); }

    test::TempFolder m_temp;
    Launch m_launch;
};

TEST_F(Install, AnNsisInstallerIsWrittenStartedWithItsParametersAndTheProcessEnds) {
    const std::string content = "MZ=1\necho installer\n";
    InstallOutcome outcome = install(content, Ok{}, {"/usr/bin/velko-email", "two words", "/x"});
    ASSERT_TRUE(outcome.status) << outcome.status.error().message;
    EXPECT_TRUE(outcome.cleaned_up);
    EXPECT_TRUE(m_launch.exited);
    ASSERT_EQ(temp_contents().size(), 1u);  // the folder is left for the installer
    std::string folder = m_temp.file(temp_contents()[0]);
    std::string installer = folder + "/Velko Email-1.2.3-installer.exe";
    EXPECT_EQ(m_launch.program, installer);
    EXPECT_EQ(m_launch.argv, (Strings{installer, "/P", "/UPDATE", "/R", "/ARGS", "two words", "/x"}));
    EXPECT_EQ(m_launch.installer_content, content);
}

TEST_F(Install, AnMsiPackageGoesToMsiexec) {
    unsetenv("SYSTEMROOT");
    const std::string content = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "package";
    InstallOutcome outcome = install(content, Ok{}, {"/usr/bin/velko-email", "--name=a b"});
    ASSERT_TRUE(outcome.status) << outcome.status.error().message;
    std::string package = m_temp.file(temp_contents().at(0)) + "/Velko Email-1.2.3-installer.msi";
    EXPECT_EQ(m_launch.program, "msiexec.exe");
    EXPECT_EQ(m_launch.argv, (Strings{"msiexec.exe", "/i", package, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True",
                                      R"(LAUNCHAPPARGS=--name="a b")"}));
    EXPECT_EQ(test::read_file(package), content);
}

TEST_F(Install, TheFirstInstallerAtTheArchivesTopLevelIsStarted) {
    const std::string zip = make_zip({{"notes.txt", "read me"},
                                      {"lib", "", ZipEntry::Type::Folder},
                                      {"lib/helper.exe", "MZ helper"},
                                      {"Velko Email setup.exe", "MZ=1\n"}});
    InstallOutcome outcome = install(zip);
    ASSERT_TRUE(outcome.status) << outcome.status.error().message;
    std::string folder = m_temp.file(temp_contents().at(0));
    EXPECT_EQ(m_launch.program, folder + "/Velko Email setup.exe");
    EXPECT_EQ(m_launch.installer_content, "MZ=1\n");
    EXPECT_EQ(folder_names(folder), (Strings{"Velko Email setup.exe", "lib", "notes.txt"}));
}

// Every failure before the start leaves nothing behind and does not clean the shell up.
TEST_F(Install, ContentThatCannotBeInstalledChangesNothing) {
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"one byte", "M"},
        {"PK without a signature", "PK\x01\x02 not a zip"},
        {"an ELF file", "\x7F" "ELF"},
        {"installer only in a sub-folder", make_zip({{"sub/setup.exe", "MZ"}})},
        {"no installer", make_zip({{"readme.txt", "hi"}, {"setup.EXE", "MZ"}, {"setup.exe.txt", "MZ"}})},
        {"an entry with ..", make_zip({{"setup.exe", "MZ"}, {"../escaped.exe", "MZ"}})},
        {"an absolute entry", make_zip({{"/tmp/velko-absolute.exe", "MZ"}, {"setup.exe", "MZ"}})},
        {"a link", make_zip({{"setup.exe", "/bin/sh", ZipEntry::Type::Symlink}})},
        {"a damaged archive", make_zip({{"setup.exe", std::string(4000, 'z')}}).substr(0, 60)},
    };
    for (const Case& c : cases) {
        m_launch = {};
        InstallOutcome outcome = install(c.content);
        EXPECT_FALSE(outcome.status) << c.name;
        EXPECT_FALSE(outcome.cleaned_up) << c.name;
        EXPECT_FALSE(m_launch.cleaned_up) << c.name;
        EXPECT_TRUE(m_launch.program.empty()) << c.name;
        EXPECT_THAT(temp_contents(), ::testing::IsEmpty()) << c.name;
    }
    EXPECT_FALSE(fs::exists(m_temp.file("escaped.exe")));
    EXPECT_FALSE(fs::exists("/tmp/velko-absolute.exe"));
}

TEST_F(Install, AnInstallerThatDoesNotStartRemovesItsFolderAfterTheCleanUp) {
    InstallOutcome outcome = install("MZ", make_error("cannot start"));
    EXPECT_FALSE(outcome.status);
    EXPECT_TRUE(outcome.cleaned_up);
    EXPECT_FALSE(m_launch.exited);
    EXPECT_THAT(temp_contents(), ::testing::IsEmpty());
}

TEST_F(Install, ATempFolderThatCannotBeMadeIsAnError) {
    InstallLauncher unusable = launcher();
    unusable.temp_folder = m_temp.file("missing");
    InstallOutcome outcome = install_update(description(), as_bytes("MZ"), unusable);
    EXPECT_FALSE(outcome.status);
    EXPECT_FALSE(m_launch.cleaned_up);
}

}  // namespace
}  // namespace velko::updater
