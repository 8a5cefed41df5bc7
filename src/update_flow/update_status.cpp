#include "update_flow/update_status.h"

#include "base/text.h"
#include "update_flow/update_state.h"
#include "update_flow/window_label.h"

namespace velko::update_flow {

std::string update_status_script(const std::string& version, double done) {
    return "window.velkoUpdate={version:" + quote_text(version) + ",done:" + format_float(done) +
           "};dispatchEvent(new Event('velkoupdate'))";
}

void publish_update_status(const shell::ApplicationHandle& app, const std::string& version, double done) {
    {
        auto status = app.get_state<Ready>().status.lock();
        *status = UpdateStatus{version, done};
    }
    std::optional<shell::Window> window = shell::find_window(app, MAIN_WINDOW_LABEL);
    if (!window) return;
    // A script that does not reach the page is made up for by the next finished load.
    (void)shell::evaluate_script(*window, update_status_script(version, done));
}

void clear_update_status(const shell::ApplicationHandle& app) {
    app.get_state<Ready>().status.lock()->reset();
    std::optional<shell::Window> window = shell::find_window(app, MAIN_WINDOW_LABEL);
    if (window) (void)shell::evaluate_script(*window, std::string(UPDATE_CLEARED_SCRIPT));
}

void handle_page_load(const shell::ApplicationHandle& app, shell::Window& window,
                      const shell::PageLoadPayload& payload) {
    if (payload.stage != platform::PageLoadStage::Finished) return;
    auto status = app.get_state<Ready>().status.lock();
    if (!status->has_value()) return;
    (void)shell::evaluate_script(window, update_status_script((*status)->version, (*status)->done));
}

}  // namespace velko::update_flow
