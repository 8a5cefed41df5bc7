#pragma once

#include "base/result.h"
#include "x_window.h"

#include <chrono>
#include <string>
#include <vector>

namespace velko::e2e {

struct DialogButton {
    std::string name;
    // Where the button lies in the dialog's window.
    WindowGeometry place;
};

// A message dialog as the user meets it: its top-level X window, and what it says and offers as
// the accessibility bus tells a screen reader.
struct DialogWindow {
    XWindow window;
    std::vector<std::string> texts;
    std::vector<DialogButton> buttons;

    // The buttons' names in their order.
    std::vector<std::string> button_names() const;
    // Clicks the middle of the button with this name.
    Status click_button(const std::string& name) const;
};

// Waits up to `limit` for a new visible window titled `title` (one whose id is not among
// `known`) and reads the one dialog that the accessibility bus lists then. The tests open one
// dialog at a time, so that window and dialog are the same one; two dialogs at once are an error.
Result<DialogWindow> wait_for_dialog(const std::string& title, const std::vector<std::string>& known,
                                     const std::vector<std::string>& env, std::chrono::milliseconds limit);

// Waits up to `limit` until the dialog's window is gone and the accessibility bus lists no
// dialog any more, so that the next dialog cannot be mistaken for this one.
Status wait_until_closed(const DialogWindow& dialog, const std::vector<std::string>& env,
                         std::chrono::milliseconds limit);

}  // namespace velko::e2e
