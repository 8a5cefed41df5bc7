#include "base/panic.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace velko {
namespace {

std::string location_text(const std::source_location& where) {
    return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
           std::to_string(where.column());
}

TEST(PanicTest, CarriesTheCallersLocation) {
    const unsigned line = __LINE__ + 2;
    try {
        panic("state not registered");
    } catch (const Panic& p) {
        EXPECT_EQ(p.message(), "state not registered");
        EXPECT_STREQ(p.what(), "state not registered");
        EXPECT_EQ(p.where().line(), line);
        EXPECT_TRUE(std::string(p.where().file_name()).ends_with("panic_test.cpp"));
    }
}

TEST(PanicReportTest, NamesTheThreadTheLocationAndTheMessage) {
    const auto where = std::source_location::current();
    const Panic p("first line\nsecond line", where);
    std::string report;
    std::thread([&] {
        set_current_thread_name("velko-context");
        report = panic_report(p);
    }).join();
    EXPECT_EQ(report, "thread 'velko-context' panicked at " + location_text(where) +
                          ":\nfirst line\nsecond line\n");
}

TEST(PanicReportTest, AThreadWithoutANameIsUnnamed) {
    const auto where = std::source_location::current();
    std::string report;
    std::thread([&] { report = panic_report(Panic("boom", where)); }).join();
    EXPECT_EQ(report, "thread '<unnamed>' panicked at " + location_text(where) + ":\nboom\n");
}

TEST(PanicReportTest, TheNameBelongsToTheThreadThatSetIt) {
    std::string seen_elsewhere = "not run";
    std::thread([&] {
        set_current_thread_name("first");
        std::thread([&] { seen_elsewhere = current_thread_name(); }).join();
    }).join();
    EXPECT_EQ(seen_elsewhere, "");
}

class PanicExitTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(PanicExitTest, ExitAfterPanicReportsAndExitsWith101) {
    EXPECT_EXIT(
        {
            set_current_thread_name("main");
            exit_after_panic(Panic("Failed to setup app", std::source_location::current()));
        },
        ::testing::ExitedWithCode(101),
        "thread 'main' panicked at .*panic_test.cpp:[0-9]+:[0-9]+:\nFailed to setup app\n");
}

TEST_F(PanicExitTest, RunGuardedTurnsAnyExceptionIntoExit101) {
    EXPECT_EXIT(run_guarded([] { panic("in a callback"); }), ::testing::ExitedWithCode(101),
                "panicked at .*panic_test.cpp:[0-9]+:[0-9]+:\nin a callback\n");
    EXPECT_EXIT(run_guarded([] { throw std::runtime_error("from a library"); }),
                ::testing::ExitedWithCode(101), "panicked at .*:\nfrom a library\n");
    EXPECT_EXIT(run_guarded([] { throw 5; }), ::testing::ExitedWithCode(101),
                "\nunknown exception\n");
}

TEST(RunGuardedTest, RunsABodyThatDoesNotPanic) {
    int runs = 0;
    run_guarded([&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace velko
