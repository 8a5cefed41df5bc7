#include "base/files.h"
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
    pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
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

}  // namespace
}  // namespace velko
