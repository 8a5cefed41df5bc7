#pragma once

#include "services/updater/content_buffer.h"
#include "services/updater/updater.h"
#include "shell/app.h"

namespace velko::update_flow {

// Keeps the verified download in Staged for the restart, in place of any earlier one. The
// content is taken over, not copied. Always true.
bool stage_update(const shell::ApplicationHandle& app, const updater::UpdateDescription& description,
                  updater::ContentBuffer content);

// With an update staged, starts its installer and ends the process with 0; with nothing staged,
// starts the program again with the same arguments and ends this process with 0. Comes back only
// when the staged installer could not be started before the shell was cleaned up; Staged keeps
// the update for another try. An installer that fails to start after the clean-up (the window is
// gone by then) is followed by a restart of the program, so no process is left without a window.
void restart_to_update(const shell::ApplicationHandle& app);

}  // namespace velko::update_flow
