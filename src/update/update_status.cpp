#include "update/update_status.h"

#include "base/text.h"
#include "update/update_state.h"

namespace velko::update {

std::string update_status_script(const std::string& version, double done) {
    return "window.velkoUpdate={version:" + quote_text(version) + ",done:" + format_float(done) +
           "};dispatchEvent(new Event('velkoupdate'))";
}

void handle_page_load(const shell::ApplicationHandle& app, shell::Window& window,
                      const shell::PageLoadPayload& payload) {
    if (payload.stage != platform::PageLoadStage::Finished) return;
    auto status = app.get_state<Ready>().status.lock();
    if (!status->has_value()) return;
    (void)shell::evaluate_script(window, update_status_script((*status)->version, (*status)->done));
}

}  // namespace velko::update
