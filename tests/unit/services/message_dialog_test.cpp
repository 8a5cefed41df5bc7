#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "services/message_dialog.h"
#include "services/services.h"
#include "support/test_app.h"

namespace velko::services {
namespace {

using Kind = DialogResult::Kind;

const MessageDialogRequest PLAIN{.title = "Velko Email", .text = "Hello."};
const MessageDialogRequest LABELLED{.title = "Update ready",
                                    .text = "Version 1.2.3 is ready.",
                                    .labels = std::pair<std::string, std::string>("Restart", "Later")};

TEST(MessageDialog, ButtonIdentifiersBecomeResults) {
    struct Case {
        const MessageDialogRequest* request;
        int id;
        DialogResult result;
    } cases[] = {
        {&PLAIN, platform::DIALOG_ID_OK, {Kind::Ok, ""}},
        {&PLAIN, platform::DIALOG_ID_CANCEL, {Kind::Cancel, ""}},
        {&PLAIN, platform::DIALOG_ID_FIRST_LABEL, {Kind::Cancel, ""}},  // no such button
        {&LABELLED, platform::DIALOG_ID_FIRST_LABEL, {Kind::Custom, "Restart"}},
        {&LABELLED, platform::DIALOG_ID_SECOND_LABEL, {Kind::Custom, "Later"}},
        {&LABELLED, platform::DIALOG_ID_CANCEL, {Kind::Cancel, ""}},
        {&LABELLED, 7, {Kind::Cancel, ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(dialog_result(*c.request, c.id), c.result) << c.id;
}

TEST(MessageDialog, TheAnswerRule) {
    MessageDialogRequest same_labels = LABELLED;
    same_labels.labels = std::pair<std::string, std::string>("Go", "Go");
    struct Case {
        const MessageDialogRequest* request;
        DialogResult result;
        bool yes;
    } cases[] = {
        {&PLAIN, {Kind::Ok, ""}, true},
        {&PLAIN, {Kind::Yes, ""}, true},
        {&PLAIN, {Kind::Cancel, ""}, false},
        {&PLAIN, {Kind::No, ""}, false},
        {&LABELLED, {Kind::Custom, "Restart"}, true},
        {&LABELLED, {Kind::Custom, "Later"}, false},
        {&LABELLED, {Kind::Custom, "restart"}, false},  // exact text only
        {&LABELLED, {Kind::Ok, ""}, true},               // a plain OK is the OK label's button
        {&LABELLED, {Kind::Cancel, ""}, false},          // Esc and the close box count as "Later"
        {&same_labels, {Kind::Cancel, ""}, true},        // the label decides, not the button
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dialog_answer(*c.request, c.result), c.yes) << static_cast<int>(c.result.kind) << c.result.label;
    }
}

// The caller never waits; the answer arrives once, on a thread that is neither the caller's
// nor the main thread.
TEST(MessageDialog, TheAnswerCallbackRunsOnAThreadOfItsOwn) {
    test::RecordingPlatform platform;
    std::vector<std::unique_ptr<shell::Service>> started;
    started.push_back(new_dialog_service());
    test::TestApp running = test::make_test_app(platform, test::minimal_context(), std::move(started));
    std::promise<std::pair<bool, std::thread::id>> answered;
    std::shared_future<std::pair<bool, std::thread::id>> answer = answered.get_future().share();
    std::thread::id main_thread;
    std::thread::id caller;
    std::promise<void> shown;
    // The caller lives until the answer has come, so that its thread's identity stays its own.
    std::thread other;
    test::run_on_loop(platform, [&] {
        main_thread = std::this_thread::get_id();
        other = std::thread([&] {
            caller = std::this_thread::get_id();
            show_message_dialog(running.app, LABELLED, [&answered](bool yes) {
                answered.set_value({yes, std::this_thread::get_id()});
            });
            show_message_dialog(running.app, PLAIN);
            shown.set_value();
            answer.wait();
        });
        shown.get_future().wait();
    });
    ASSERT_EQ(platform.dialogs().size(), 2u);
    EXPECT_EQ(platform.dialogs()[0].dialog.title, "Update ready");
    EXPECT_EQ(platform.dialogs()[0].dialog.labels, LABELLED.labels);
    EXPECT_EQ(platform.dialogs()[0].dialog.kind, platform::MessageKind::Information);
    EXPECT_FALSE(platform.dialogs()[1].dialog.labels);
    // Both are open at once; answering the first leaves the second open.
    platform.answer_dialog(0, platform::DIALOG_ID_FIRST_LABEL);
    auto [yes, thread] = answer.get();
    other.join();
    EXPECT_TRUE(yes);
    EXPECT_NE(thread, main_thread);
    EXPECT_NE(thread, caller);
    EXPECT_TRUE(platform.dialogs()[1].open);
}

TEST(MessageDialog, WithoutTheServiceItPanics) {
    test::RecordingPlatform platform;
    test::TestApp running = test::make_test_app(platform, test::minimal_context());
    EXPECT_THROW(show_message_dialog(running.app, PLAIN), Panic);
}

TEST(MessageDialog, AfterTheLoopEndedNothingIsShown) {
    test::RecordingPlatform platform;
    std::vector<std::unique_ptr<shell::Service>> started;
    started.push_back(new_dialog_service());
    test::TestApp running = test::make_test_app(platform, test::minimal_context(), std::move(started));
    test::run_on_loop(platform, [] {});
    show_message_dialog(running.app, PLAIN);
    EXPECT_TRUE(platform.dialogs().empty());
}

}  // namespace
}  // namespace velko::services
