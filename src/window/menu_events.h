#pragma once

#include "shell/app.h"

namespace velko::window {

// The program's menu-event handler. The program creates no menu, so no event reaches it.
void handle_menu_event(const shell::ApplicationHandle& app, const shell::MenuEvent& event);

// The listener start-up registers: hands each menu event to handle_menu_event.
void menu_event_callback(const shell::ApplicationHandle& app, const shell::MenuEvent& event);

}  // namespace velko::window
