#include "update_flow/update_check.h"

#include <optional>

#include "base/semver.h"
#include "services/updater/download.h"
#include "services/updater/query.h"
#include "services/updater/updater_service.h"
#include "shell/async_runtime.h"
#include "update_flow/download_progress.h"
#include "update_flow/restart.h"
#include "update_flow/update_dialogs.h"
#include "update_flow/update_state.h"
#include "update_flow/update_status.h"

namespace velko::update_flow {

std::string downloading_message(const std::string& version) { return "Version " + version + " is downloading."; }

std::string newest_version_message(const std::string& version) {
    return "You have the newest version, " + version + ".";
}

std::string available_message(const std::string& version) {
    return "Version " + version + " is available. It's downloading now.";
}

namespace {

std::optional<UpdateStatus> copy_ready(const shell::ApplicationHandle& app) {
    return *app.get_state<Ready>().status.lock();
}

}  // namespace

void check_for_updates(shell::ApplicationHandle app, bool interactive) {
    auto tell = [&](std::string text) {
        if (interactive) show_message(app, UPDATE_MESSAGE_TITLE, std::move(text));
    };

    // While an update is downloading or staged, no check asks the endpoint again.
    if (std::optional<UpdateStatus> known = copy_ready(app)) {
        if (!interactive) return;
        if (known->done >= 1) {
            show_update_ready(app, known->version);
        } else {
            tell(downloading_message(known->version));
        }
        return;
    }

    Result<updater::Updater> made = updater::build_updater(app);
    if (!made) return tell(CHECK_FAILED_MESSAGE);
    Result<std::optional<updater::UpdateDescription>> answer = updater::query_update_endpoint(*made);
    if (!answer) return tell(CHECK_FAILED_MESSAGE);
    if (!answer->has_value()) return tell(newest_version_message(format_version(app.package_info().version)));

    const updater::UpdateDescription description = std::move(**answer);
    const std::string& version = description.version;
    tell(available_message(version));
    publish_update_status(app, version, 0);
    DownloadProgress progress;
    Result<updater::ContentBuffer> content =
        updater::download_update(description, [&](uint64_t length, std::optional<uint64_t> total) {
            if (std::optional<double> done = progress.add_piece(length, total)) {
                publish_update_status(app, version, *done);
            }
        });
    if (!content) {
        // What went wrong is not shown; the page and the user learn only that it failed.
        clear_update_status(app);
        return tell(DOWNLOAD_FAILED_MESSAGE);
    }
    stage_update(app, description, std::move(content).value());
    publish_update_status(app, version, 1);
    if (interactive) show_update_ready(app, version);
}

void start_interactive_update_check(const shell::ApplicationHandle& app) {
    shell::ApplicationHandle owned = shell::clone_app_handle(app);
    // Without a worker there is nobody to run it; the request is dropped like any unanswered one.
    (void)shell::start_task([owned] { check_for_updates(owned, true); });
}

}  // namespace velko::update_flow
