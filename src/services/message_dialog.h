#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "shell/app.h"

namespace velko::services {

// A message dialog as the program asks for one. It is owned by no window.
struct MessageDialogRequest {
    std::string title;
    std::string text;
    platform::MessageKind kind = platform::MessageKind::Information;
    // Empty: the system's OK button alone. Otherwise two buttons of their own, the OK label's
    // first (and the default), then the Cancel label's.
    std::optional<std::pair<std::string, std::string>> labels;
};

// What the closed dialog gave: a standard button, or a button of its own with its label.
struct DialogResult {
    enum class Kind { Ok, Cancel, Yes, No, Custom };
    Kind kind = Kind::Cancel;
    std::string label;  // for Custom
    bool operator==(const DialogResult&) const = default;
};

// The result that the platform's button identifier stands for in this request: the system's OK,
// one of the two labelled buttons, or, for anything else (Esc, the close box, no dialog), Cancel.
DialogResult dialog_result(const MessageDialogRequest& request, int id);

// The answer rule: yes for OK and Yes, and for a button of its own whose label is exactly the
// request's OK label; no otherwise. With labelled buttons a plain OK counts as the OK label's
// button and a plain Cancel as the Cancel label's.
bool dialog_answer(const MessageDialogRequest& request, const DialogResult& result);

using DialogAnswerCallback = std::function<void(bool yes)>;

// Registered by the message-dialog service when it starts; show_message_dialog needs it.
struct MessageDialogService {};

// Hands the request to the main thread and returns at once. There the dialog is shown and a
// thread of its own is started that waits for it to close, applies the answer rule and calls
// `on_answer` (when given) once: on that thread, never on the caller's or the main thread. When
// the event loop has ended nothing is shown and nothing is reported. Panics when the service
// was never started.
void show_message_dialog(const shell::ApplicationHandle& app, MessageDialogRequest request,
                         DialogAnswerCallback on_answer = nullptr);

}  // namespace velko::services
