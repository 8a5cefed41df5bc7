#include "update_flow/restart.h"

#include <memory>

#include "services/updater/install.h"
#include "shell/process.h"
#include "update_flow/update_state.h"

namespace velko::update_flow {

bool stage_update(const shell::ApplicationHandle& app, const updater::UpdateDescription& description,
                  updater::ContentBuffer content) {
    StagedUpdate staged{description, std::make_shared<const updater::ContentBuffer>(std::move(content))};
    auto update = app.get_state<Staged>().update.lock();
    *update = std::move(staged);
    return true;
}

void restart_to_update(const shell::ApplicationHandle& app) {
    std::optional<StagedUpdate> staged;
    {
        auto update = app.get_state<Staged>().update.lock();
        // The bytes are shared, not copied: a second copy of a few hundred MiB buys nothing.
        staged = *update;
    }
    if (!staged) shell::restart_program(app);

    // The clean-up comes with the launcher made here, at restart time, and not with the staged
    // update, which the program's own state keeps.
    updater::InstallOutcome outcome =
        updater::install_update(staged->description, staged->installer->bytes(), updater::process_launcher(app));
    if (outcome.cleaned_up) {
        // The clean-up has taken the window away; a process left running without it could
        // never be reached again, so the program starts afresh instead.
        shell::restart_program(app);
    }
}

}  // namespace velko::update_flow
