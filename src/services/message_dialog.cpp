#include "services/message_dialog.h"

#include <future>
#include <memory>

#include "base/threads.h"

namespace velko::services {
namespace {

// The waiting thread does little besides the answer callback, which may install an update.
constexpr size_t ANSWER_THREAD_STACK_SIZE = 2 * 1024 * 1024;

platform::MessageDialogSpec dialog_spec(const MessageDialogRequest& request) {
    return platform::MessageDialogSpec{
        .title = request.title, .text = request.text, .kind = request.kind, .labels = request.labels};
}

// Main thread: shows the dialog and starts the thread that waits for its answer.
void show_on_main_thread(platform::Platform& platform, const MessageDialogRequest& request,
                         DialogAnswerCallback on_answer) {
    auto closed = std::make_shared<std::promise<int>>();
    std::shared_future<int> id = closed->get_future().share();
    Result<Thread> waiter = start_thread("", ANSWER_THREAD_STACK_SIZE, [request, id, on_answer] {
        int button = platform::DIALOG_ID_CANCEL;
        try {
            button = id.get();
        } catch (const std::future_error&) {
            // The platform dropped the dialog unanswered: a dismissal.
        }
        bool yes = dialog_answer(request, dialog_result(request, button));
        if (on_answer) on_answer(yes);
    });
    // Without a waiting thread the dialog is still shown; its answer is dropped.
    if (waiter) waiter->detach();
    platform.show_message_dialog(dialog_spec(request), [closed](int button) { closed->set_value(button); });
}

}  // namespace

DialogResult dialog_result(const MessageDialogRequest& request, int id) {
    using Kind = DialogResult::Kind;
    if (id == platform::DIALOG_ID_OK) return {Kind::Ok, ""};
    if (request.labels && id == platform::DIALOG_ID_FIRST_LABEL) return {Kind::Custom, request.labels->first};
    if (request.labels && id == platform::DIALOG_ID_SECOND_LABEL) return {Kind::Custom, request.labels->second};
    return {Kind::Cancel, ""};
}

bool dialog_answer(const MessageDialogRequest& request, const DialogResult& result) {
    using Kind = DialogResult::Kind;
    DialogResult seen = result;
    if (request.labels && seen.kind == Kind::Ok) seen = {Kind::Custom, request.labels->first};
    if (request.labels && seen.kind == Kind::Cancel) seen = {Kind::Custom, request.labels->second};
    if (seen.kind == Kind::Ok || seen.kind == Kind::Yes) return true;
    return seen.kind == Kind::Custom && request.labels && seen.label == request.labels->first;
}

void show_message_dialog(const shell::ApplicationHandle& app, MessageDialogRequest request,
                         DialogAnswerCallback on_answer) {
    (void)app.get_state<MessageDialogService>();
    platform::Platform& platform = app.platform();
    // A loop that has ended shows nothing, and nobody is told.
    (void)shell::post_to_event_loop(app, [&platform, request = std::move(request), on_answer = std::move(on_answer)] {
        show_on_main_thread(platform, request, on_answer);
    });
}

}  // namespace velko::services
