#include "base/files.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

#include "base/background_flush.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velko {
namespace {

namespace fs = std::filesystem;

// Each test works in a fresh folder of its own under the system's temporary folder.
class FilesTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return m_folder.file(name); }

    void write(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
    }

    std::string content_of(const std::string& name) const {
        std::ifstream file(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder.path()))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempFolder m_folder{"velko-files"};
};

TEST_F(FilesTest, CreatesEveryMissingFolderAndAcceptsAnExistingOne) {
    const std::string deep = path("a/b/c");
    ASSERT_TRUE(create_folder_tree(deep).ok());
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(create_folder_tree(deep).ok());
    EXPECT_TRUE(create_folder_tree(path("a")).ok());
}

TEST_F(FilesTest, RefusesAFolderTreeBlockedByAFile) {
    write("file", "x");
    for (const std::string& blocked : {path("file"), path("file/sub"), path("file/sub/deeper")}) {
        const Status status = create_folder_tree(blocked);
        ASSERT_FALSE(status.ok()) << blocked;
        EXPECT_NE(status.error().message.find(blocked), std::string::npos)
            << status.error().message;
    }
    EXPECT_EQ(content_of("file"), "x");
}

TEST(JoinPathTest, PutsOneSeparatorBetween) {
    EXPECT_EQ(join_path("/home/u/.config/email.velko.desktop", "zoom-1"),
              "/home/u/.config/email.velko.desktop/zoom-1");
    EXPECT_EQ(join_path("folder/", "name"), "folder/name");
    EXPECT_EQ(join_path("/", "name"), "/name");
    EXPECT_EQ(join_path("", "name"), "name");
}

TEST_F(FilesTest, ReadsWholeFilesOfAnySize) {
    std::string large(3 * 65536 + 17, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i % 251);
    write("large", large);
    write("empty", "");
    const auto bytes = read_file_bytes(path("large"));
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), large);
    const auto empty = read_text_file(path("empty"));
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, "");
}

TEST_F(FilesTest, ReadsUtf8Text) {
    write("zoom-1", "1.2000000000000002");
    write("words", "caf\u00e9 \u65e5\u672c\n");
    EXPECT_EQ(*read_text_file(path("zoom-1")), "1.2000000000000002");
    EXPECT_EQ(*read_text_file(path("words")), "caf\u00e9 \u65e5\u672c\n");
}

TEST_F(FilesTest, ReadErrorsNameThePath) {
    write("latin1", "caf\xe9");
    write("file", "x");
    fs::create_directory(path("folder"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {path("missing"), "No such file or directory"},
        {path("folder"), "Is a directory"},
        {path("file/below"), "Not a directory"},
        {path("latin1"), "is not valid UTF-8 text"},
    };
    for (const auto& [file, problem] : cases) {
        const auto text = read_text_file(file);
        ASSERT_FALSE(text.ok()) << file;
        EXPECT_NE(text.error().message.find(file), std::string::npos) << text.error().message;
        EXPECT_NE(text.error().message.find(problem), std::string::npos) << text.error().message;
    }
    EXPECT_TRUE(read_file_bytes(path("latin1")).ok());
}

TEST_F(FilesTest, ReplaceCreatesAndThenReplacesTheWholeContent) {
    ASSERT_TRUE(replace_file_atomically(path("zoom-1"), "1.1").ok());
    EXPECT_EQ(content_of("zoom-1"), "1.1");
    ASSERT_TRUE(replace_file_atomically(path("zoom-1"), "2").ok());
    EXPECT_EQ(content_of("zoom-1"), "2");
    ASSERT_TRUE(replace_file_atomically(path("zoom-1"), "").ok());
    EXPECT_EQ(content_of("zoom-1"), "");
    EXPECT_EQ(entries(), std::vector<std::string>{"zoom-1"});
}

TEST_F(FilesTest, ReplaceWorksInTheCurrentFolder) {
    const fs::path before = fs::current_path();
    fs::current_path(m_folder.path());
    const Status status = replace_file_atomically("relative", "content");
    fs::current_path(before);
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(content_of("relative"), "content");
}

TEST_F(FilesTest, ReplaceFailsWhenTheFolderCannotHoldAFile) {
    write("file", "x");
    for (const std::string& target : {path("missing/zoom-1"), path("file/zoom-1")}) {
        const Status status = replace_file_atomically(target, "1.5");
        ASSERT_FALSE(status.ok()) << target;
        EXPECT_NE(status.error().message.find(target), std::string::npos) << status.error().message;
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"file"});
    EXPECT_EQ(content_of("file"), "x");
}

TEST_F(FilesTest, ReplaceFailingAtTheRenameLeavesTheTargetAndNoTemporaryFile) {
    fs::create_directory(path("zoom-1"));
    write("zoom-1/inside", "kept");
    const Status status = replace_file_atomically(path("zoom-1"), "1.5");
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().message.find("Is a directory"), std::string::npos)
        << status.error().message;
    EXPECT_EQ(entries(), std::vector<std::string>{"zoom-1"});
    EXPECT_EQ(content_of("zoom-1/inside"), "kept");
}

// A file size limit makes the write itself fail part way, as a full disk would.
TEST_F(FilesTest, ReplaceFailingWhileWritingKeepsTheOldContent) {
    write("state.json", "old content");
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = original;
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const Status status = replace_file_atomically(path("state.json"), std::string(100000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &original);
    std::signal(SIGXFSZ, previous_handler);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().message.find("File too large"), std::string::npos)
        << status.error().message;
    EXPECT_EQ(content_of("state.json"), "old content");
    EXPECT_EQ(entries(), std::vector<std::string>{"state.json"});
}

TEST_F(FilesTest, ReplaceFlushingLaterReplacesAtOnceAndLeavesNothingBeside) {
    write("zoom", "1");
    for (const char* level : {"1.1", "1.2000000000000002", "2"}) {
        ASSERT_TRUE(replace_file_flushing_later(path("zoom"), level).ok());
        EXPECT_EQ(content_of("zoom"), level);
    }
    wait_for_background_flushes();
    EXPECT_EQ(entries(), std::vector<std::string>{"zoom"});
    EXPECT_FALSE(replace_file_flushing_later(path("missing/zoom"), "1").ok());
}

TEST_F(FilesTest, LeftoversOfEndedWritersAreRemovedAndThoseOfRunningOnesKept) {
    const pid_t ended = test::ended_process_id();
    ASSERT_GT(ended, 0);
    const std::string gone = "zoom-1.tmp-" + std::to_string(ended) + "-0";
    const std::string mine = "zoom-1.tmp-" + std::to_string(::getpid()) + "-7";
    const std::string parent = "zoom-1.tmp-" + std::to_string(::getppid()) + "-2";
    for (const std::string& name : {std::string("zoom-1"), gone, mine, parent, std::string("zoom-2.tmp-1-0"),
                                    "zoom-1.tmp-" + std::to_string(ended) + "-1"}) {
        write(name, "x");
    }
    remove_replacement_leftovers(path("zoom-1"));
    std::vector<std::string> expected{"zoom-1", mine, parent, "zoom-2.tmp-1-0"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
}

TEST_F(FilesTest, FoldersOfEndedProcessesAreRemovedWithTheirFilesAndThoseOfRunningOnesKept) {
    const pid_t ended = test::ended_process_id();
    ASSERT_GT(ended, 0);
    const std::string gone = "velko-guard-" + std::to_string(ended) + "-Ab12cd";
    const std::string gone_empty = "velko-guard-" + std::to_string(ended) + "-x";
    const std::string mine = "velko-guard-" + std::to_string(::getpid()) + "-Ab12cd";
    const std::string parent = "velko-guard-" + std::to_string(::getppid()) + "-Ab12cd";
    const std::string nested = "velko-guard-" + std::to_string(ended) + "-nested";
    // Names that carry no process id, and a file of a folder's form.
    const std::vector<std::string> unnamed{"velko-guard-Ab12cd", "velko-guard-123456", "velko-guard--1",
                                           "velko-guard-x1-a", "other-" + std::to_string(ended) + "-a"};
    for (const std::string& folder : std::vector<std::string>{gone, gone_empty, mine, parent, nested}) {
        fs::create_directory(path(folder));
    }
    for (const std::string& folder : unnamed) fs::create_directory(path(folder));
    for (const std::string& folder : {gone, mine, parent}) write(folder + "/socket", "");
    fs::create_directory(path(nested + "/deeper"));
    const std::string file = "velko-guard-" + std::to_string(ended) + "-file";
    write(file, "x");

    remove_process_folder_leftovers(m_folder.path(), "velko-guard-");
    std::vector<std::string> expected{mine, parent, nested, file};
    expected.insert(expected.end(), unnamed.begin(), unnamed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
    EXPECT_TRUE(fs::exists(path(mine + "/socket")));
    EXPECT_TRUE(fs::exists(path(nested + "/deeper")));
}

struct NumberedNameCase {
    std::string name;
    unsigned number;
    std::string expected;
};

TEST(NumberedFileNameTest, PutsTheNumberBeforeTheExtensionAndStaysWithinTheLimit) {
    const std::string long_stem(251, 'r');
    const std::string e_acute = "\xc3\xa9";  // two bytes
    std::string accented;
    while (accented.size() < 250) accented += e_acute;
    const std::vector<NumberedNameCase> cases{
        {"report.pdf", 0, "report.pdf"},
        {"report.pdf", 1, "report (1).pdf"},
        {"report.pdf", 12, "report (12).pdf"},
        {"README", 1, "README (1)"},
        {"a.tar.gz", 1, "a (1).tar.gz"},
        {"a.TAR.GZ", 2, "a (2).TAR.GZ"},
        {"photos.2024.zip", 1, "photos.2024 (1).zip"},
        {"v1.2.3.tar.xz", 1, "v1.2.3 (1).tar.xz"},
        {"notes.tar", 1, "notes (1).tar"},
        {"data.gz", 1, "data (1).gz"},
        {"longname.backup.gz", 1, "longname.backup (1).gz"},
        {".profile", 1, ".profile (1)"},
        {"..gz", 1, ". (1).gz"},
        {"report (1).pdf", 1, "report (1) (1).pdf"},
        // No room left: the part before the extension gives way, then the whole name.
        {long_stem + ".pdf", 0, long_stem + ".pdf"},
        {long_stem + ".pdf", 1, std::string(247, 'r') + " (1).pdf"},
        {long_stem + ".pdf", 100, std::string(245, 'r') + " (100).pdf"},
        {std::string(255, 'n'), 3, std::string(251, 'n') + " (3)"},
        {std::string(300, 'n'), 0, std::string(255, 'n')},
        {"r." + std::string(252, 'x'), 1, "r." + std::string(249, 'x') + " (1)"},
        // A character is never cut in two.
        {accented + ".txt", 1, accented.substr(0, 246) + " (1).txt"},
    };
    for (const NumberedNameCase& c : cases) {
        const std::string name = numbered_file_name(c.name, c.number);
        EXPECT_EQ(name, c.expected) << c.name << " #" << c.number;
        EXPECT_LE(name.size(), FILE_NAME_LIMIT) << c.name;
    }
}

}  // namespace
}  // namespace velko
