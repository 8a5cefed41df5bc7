#include "update/update_loop.h"

#include <chrono>
#include <thread>

#include "config/build_config.h"

namespace velko::update {

void update_check_loop(shell::ApplicationHandle app) {
    for (;;) {
        // The silent check runs here once the update check exists; until then each round has
        // nothing to check and only waits for the next.
        (void)app;
        std::this_thread::sleep_for(std::chrono::seconds(build::UPDATE_CHECK_INTERVAL_S));
    }
}

}  // namespace velko::update
