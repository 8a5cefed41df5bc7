/*
 * Tests the update check as the program runs it. Each case starts a local update server and a
 * fresh UpdateApp, runs check_for_updates or start_interactive_update_check, and then reads three
 * results: the status scripts that reached window "main", the dialog texts, and the Ready and
 * Staged states. The server's query count shows whether the endpoint was asked at all. Interactive
 * and silent checks publish the same scripts, but only interactive ones show dialogs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "unit/update_flow/update_app.h"
#include "update_flow/update_check.h"
#include "update_flow/update_dialogs.h"
#include "update_flow/update_status.h"

namespace velko::update_flow {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A test serves and signs these same bytes unless it changes them. The download test expects at
// least one published value strictly between 0 and 1 while they arrive.
const std::string INSTALLER = "MZ" + std::string(300 * 1024, 'x');

// The done values of the status scripts, in order; -1 for the cleared script.
std::vector<double> published(const std::vector<std::string>& scripts) {
    // Each script gives one value. The cleared script stands for -1, so a sequence that ends in a
    // clear can be told from one that ends at 1.
    std::vector<double> done;
    for (const std::string& script : scripts) {
        if (script == UPDATE_CLEARED_SCRIPT) {
            done.push_back(-1);
            continue;
        }
        // The 6 skips ",done:". std::stod stops at the first character that is not part of a
        // number, so "...,done:0.07};dispatchEvent(...)" yields 0.07.
        size_t at = script.find(",done:");
        done.push_back(std::stod(script.substr(at + 6)));
    }
    return done;
}

// Builds a dialog titled "Velko Email" in the "title: text" form that dialog_texts produces.
std::string message(const std::string& text) { return std::string("Velko Email: ") + text; }
// Builds the ready dialog, which has its own title and the two labels, in the "[first/second]"
// form of dialog_texts.
std::string update_ready(const std::string& version) {
    return "Update ready: " + update_ready_text(version) + " [Restart/Later]";
}

TEST(UpdateCheckMessages, AreWordedWithThePlainVersion) {
    EXPECT_EQ(downloading_message("1.2.3"), "Version 1.2.3 is downloading.");
    EXPECT_EQ(newest_version_message("0.1.28"), "You have the newest version, 0.1.28.");
    EXPECT_EQ(available_message("1.2.3"), "Version 1.2.3 is available. It's downloading now.");
    EXPECT_EQ(update_ready_text("1.2.3"), "Version 1.2.3 is ready. Restart Velko Email to use it.");
}

// The gate: while Ready holds an update no check asks the endpoint; only an interactive one
// speaks, and what it says depends on how far the download is.
TEST(UpdateCheck, TheGateEndsEveryCheckWhileAnUpdateIsKnown) {
    // `done` is the fraction put into Ready before the check. Both 0 and 0.5 count as still
    // downloading, and only 1 gives the ready dialog.
    struct Case {
        double done;
        bool interactive;
        std::vector<std::string> dialogs;
    } cases[] = {
        {0.5, true, {message("Version 0.2.0 is downloading.")}},
        {0, true, {message("Version 0.2.0 is downloading.")}},
        {1, true, {update_ready("0.2.0")}},
        {0.5, false, {}},
        {1, false, {}},
    };
    test::UpdateServer server;
    server.announce("0.2.0", INSTALLER, INSTALLER);
    for (const Case& c : cases) {
        // Each case gets a fresh program, so dialogs and states from one case cannot leak into the
        // next.
        test::UpdateApp running(server.endpoint());
        *running.app().get_state<Ready>().status.lock() = UpdateStatus{"0.2.0", c.done};
        check_for_updates(running.app(), c.interactive);
        EXPECT_EQ(running.dialog_texts(), c.dialogs) << c.done << " " << c.interactive;
        EXPECT_THAT(running.scripts(), IsEmpty());
        EXPECT_FALSE(running.staged());
    }
    // The server announces 0.2.0, yet none of the five cases may reach it.
    EXPECT_EQ(server.queries(), 0);
}

TEST(UpdateCheck, WhatTheUserIsToldWhenNoDownloadStarts) {
    struct Case {
        // A status of 204 means there is no update. A status of 500 fails the check, and so does a
        // program started without the updater service, whatever the server answers.
        int status;
        bool updater;
        std::string text;
    } cases[] = {
        {204, true, "You have the newest version, 0.1.28."},
        {500, true, "Couldn't check for updates. Try again in a moment."},
        {204, false, "Couldn't check for updates. Try again in a moment."},  // no updater service
    };
    for (const Case& c : cases) {
        for (bool interactive : {true, false}) {
            // Each run gets its own server, so the answered status and the query count start
            // fresh.
            test::UpdateServer server;
            server.answer_with_status(c.status);
            test::UpdateApp running(server.endpoint(), c.updater);
            check_for_updates(running.app(), interactive);
            std::vector<std::string> expected;
            if (interactive) expected.push_back(message(c.text));
            EXPECT_EQ(running.dialog_texts(), expected) << c.status;
            EXPECT_FALSE(running.ready());
            EXPECT_THAT(running.scripts(), IsEmpty());
        }
    }
}

TEST(UpdateCheck, ADownloadIsPublishedInRisingHundredthsStagedAndThenOffered) {
    test::UpdateServer server;
    server.announce("0.2.0", INSTALLER, INSTALLER);
    for (bool interactive : {true, false}) {
        test::UpdateApp running(server.endpoint());
        check_for_updates(running.app(), interactive);

        std::vector<double> done = published(running.scripts());
        // At least 3 values are needed: the first at 0, at least one between, and the last at 1.
        ASSERT_GE(done.size(), 3u);
        EXPECT_EQ(done.front(), 0);
        EXPECT_EQ(done.back(), 1);
        for (size_t i = 1; i + 1 < done.size(); ++i) {
            EXPECT_GT(done[i], done[i - 1]);
            EXPECT_LE(done[i], 0.99);
            // This checks that each value between is a whole hundredth. For example, 0.37 passes
            // because round(37.0)/100 equals 0.37, while 0.375 would fail.
            EXPECT_EQ(done[i], std::round(done[i] * 100) / 100);
        }
        EXPECT_EQ(running.scripts().back(), update_status_script("0.2.0", 1));
        ASSERT_TRUE(running.ready());
        EXPECT_EQ(running.ready()->version, "0.2.0");
        EXPECT_EQ(running.ready()->done, 1);
        std::optional<StagedUpdate> staged = running.staged();
        ASSERT_TRUE(staged);
        EXPECT_EQ(staged->description.version, "0.2.0");
        // The staged installer must hold exactly the served bytes.
        EXPECT_EQ(std::string(staged->installer->bytes().begin(), staged->installer->bytes().end()), INSTALLER);

        std::vector<std::string> expected;
        if (interactive) expected = {message("Version 0.2.0 is available. It's downloading now."), update_ready("0.2.0")};
        EXPECT_EQ(running.dialog_texts(), expected);
    }
}

TEST(UpdateCheck, ATamperedInstallerClearsTheStatusAndIsNotStaged) {
    test::UpdateServer server;
    std::string tampered = INSTALLER;
    // The signature covers the untouched INSTALLER, so the served bytes no longer match what was
    // signed.
    tampered[1000] = 'y';
    server.announce("0.2.0", tampered, INSTALLER);
    for (bool interactive : {true, false}) {
        test::UpdateApp running(server.endpoint());
        check_for_updates(running.app(), interactive);
        std::vector<std::string> scripts = running.scripts();
        ASSERT_FALSE(scripts.empty());
        // The download was announced at 0 before the mismatch was found, and the clear comes last.
        EXPECT_EQ(scripts.front(), update_status_script("0.2.0", 0));
        EXPECT_EQ(scripts.back(), UPDATE_CLEARED_SCRIPT);
        EXPECT_FALSE(running.ready());
        EXPECT_FALSE(running.staged());
        std::vector<std::string> expected;
        if (interactive) {
            expected = {message("Version 0.2.0 is available. It's downloading now."),
                        message("The update didn't download. Try again in a moment.")};
        }
        EXPECT_EQ(running.dialog_texts(), expected);

        // The next check starts over and asks the endpoint again.
        int before = server.queries();
        check_for_updates(running.app(), false);
        EXPECT_EQ(server.queries(), before + 1);
    }
}

TEST(UpdateCheck, AnInteractiveCheckRunsAsATaskAndItsCallerDoesNotWait) {
    test::UpdateServer server;
    test::UpdateApp running(server.endpoint());
    // The call returns at once. The endpoint's default 204 answer later produces the
    // newest-version dialog, which the test waits up to 30 seconds for.
    start_interactive_update_check(running.app());
    ASSERT_TRUE(running.platform.wait_for_dialogs(1, std::chrono::seconds(30)));
    EXPECT_THAT(running.dialog_texts(), ElementsAre(message("You have the newest version, 0.1.28.")));
}

TEST(UpdateCheck, APanicEndsOnlyTheInteractiveChecksTask) {
    test::UpdateServer server;
    test::UpdateApp running(server.endpoint());
    // A check on a program whose Ready was never registered panics at its gate.
    test::RecordingPlatform other_platform;
    // The second program runs on its own platform and has no Ready state. Its check is started
    // first, and the running program's check must still deliver its dialog.
    test::TestApp broken = test::make_test_app(other_platform, test::minimal_context());
    start_interactive_update_check(broken.app);
    start_interactive_update_check(running.app());
    ASSERT_TRUE(running.platform.wait_for_dialogs(1, std::chrono::seconds(30)));
    EXPECT_THAT(running.dialog_texts(), ElementsAre(message("You have the newest version, 0.1.28.")));
}

}  // namespace
}  // namespace velko::update_flow
