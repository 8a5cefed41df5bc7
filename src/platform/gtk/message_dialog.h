#pragma once

#include <functional>

#include "platform/platform.h"

namespace velko::platform::gtk {

// A GtkMessageDialog with no parent, not modal, shown at once (main thread). Its response is
// turned into a DIALOG_ID_* and handed to `on_closed`; the dialog is destroyed then.
void show_message_dialog(MessageDialogSpec dialog, std::function<void(int id)> on_closed);

}  // namespace velko::platform::gtk
