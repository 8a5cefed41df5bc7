#include "update_flow/update_dialogs.h"

#include "services/message_dialog.h"
#include "update_flow/restart.h"

namespace velko::update_flow {

void show_message(const shell::ApplicationHandle& app, std::string title, std::string text,
                  std::optional<std::pair<std::string, std::string>> labels) {
    services::show_message_dialog(app, services::MessageDialogRequest{.title = std::move(title),
                                                                      .text = std::move(text),
                                                                      .kind = platform::MessageKind::Information,
                                                                      .labels = std::move(labels)});
}

std::string update_ready_text(const std::string& version) {
    return "Version " + version + " is ready. Restart Velko Email to use it.";
}

void show_update_ready(const shell::ApplicationHandle& app, const std::string& version) {
    shell::ApplicationHandle owned = shell::clone_app_handle(app);
    services::MessageDialogRequest request{.title = UPDATE_READY_TITLE,
                                           .text = update_ready_text(version),
                                           .kind = platform::MessageKind::Information,
                                           .labels = std::pair<std::string, std::string>(RESTART_LABEL, LATER_LABEL)};
    services::show_message_dialog(app, std::move(request),
                                  [owned](bool yes) { handle_update_ready_answer(owned, yes); });
}

void handle_update_ready_answer(const shell::ApplicationHandle& app, bool yes) {
    if (yes) restart_to_update(app);
}

}  // namespace velko::update_flow
