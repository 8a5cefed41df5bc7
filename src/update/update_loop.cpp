#include "update/update_loop.h"

#include <chrono>
#include <thread>

namespace velko::update {

void update_check_loop(shell::ApplicationHandle app) {
    for (;;) {
        // The silent check runs here once the update check exists; until then each round has
        // nothing to check and only waits for the next.
        std::this_thread::sleep_for(app.context().config.program.update_check_interval);
    }
}

}  // namespace velko::update
