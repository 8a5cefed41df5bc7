#include "dialog_window.h"

#include "support/child_process.h"

#include <nlohmann/json.hpp>

#include <thread>

namespace velko::e2e {
namespace {

using namespace std::chrono_literals;

// The dialogs that the programs on the desktop's accessibility bus show, as the reader tool
// prints them.
Result<nlohmann::json> read_dialogs(const std::vector<std::string>& env) {
    auto printed = test::run_command({VELKO_DIALOG_READER_FILE}, env, 30s);
    if (!printed) return printed.error();
    nlohmann::json dialogs = nlohmann::json::parse(*printed, nullptr, false);
    if (!dialogs.is_array()) return make_error("the dialog reader printed no list: " + *printed);
    return dialogs;
}

DialogWindow dialog_from(XWindow window, const nlohmann::json& read) {
    DialogWindow dialog{std::move(window), {}, {}};
    for (const nlohmann::json& text : read["texts"]) dialog.texts.push_back(text.get<std::string>());
    for (const nlohmann::json& button : read["buttons"]) {
        dialog.buttons.push_back({button.value("name", ""),
                                  {button.value("x", 0), button.value("y", 0), button.value("width", 0),
                                   button.value("height", 0)}});
    }
    return dialog;
}

}  // namespace

std::vector<std::string> DialogWindow::button_names() const {
    std::vector<std::string> names;
    for (const DialogButton& button : buttons) names.push_back(button.name);
    return names;
}

Status DialogWindow::click_button(const std::string& name) const {
    for (const DialogButton& button : buttons) {
        if (button.name == name) {
            return window.click(button.place.x + button.place.width / 2, button.place.y + button.place.height / 2);
        }
    }
    return make_error("the dialog has no button \"" + name + "\"");
}

Result<DialogWindow> wait_for_dialog(const std::string& title, const std::vector<std::string>& known,
                                     const std::vector<std::string>& env, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    auto window = XWindow::find_new_by_title(title, known, env, limit);
    if (!window) return window.error();
    // The dialog reaches the accessibility bus on its own time, and its text with it.
    std::string last = "nothing";
    do {
        auto dialogs = read_dialogs(env);
        if (dialogs) {
            last = dialogs->dump();
            if (dialogs->size() > 1) return make_error("more than one dialog is open: " + last);
            if (dialogs->size() == 1 && !(*dialogs)[0]["texts"].empty() && !(*dialogs)[0]["buttons"].empty()) {
                return dialog_from(*window, (*dialogs)[0]);
            }
        } else {
            last = dialogs.error().message;
        }
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return make_error("window \"" + title + "\" appeared, but the accessibility bus lists " + last);
}

Status wait_until_closed(const DialogWindow& dialog, const std::vector<std::string>& env,
                         std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    if (Status gone = dialog.window.wait_until_gone(limit); !gone) return gone;
    std::string last;
    do {
        auto dialogs = read_dialogs(env);
        if (dialogs && dialogs->empty()) return Ok{};
        last = dialogs ? dialogs->dump() : dialogs.error().message;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return make_error("the dialog's window is gone, but the accessibility bus lists " + last);
}

}  // namespace velko::e2e
