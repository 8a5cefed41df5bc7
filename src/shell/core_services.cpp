#include "shell/core_services.h"

#include "shell/channel_service.h"
#include "shell/window_service.h"

namespace velko::shell {

std::vector<std::unique_ptr<Service>> new_core_services() {
    std::vector<std::unique_ptr<Service>> services;
    // One line per core service, in start order.
    services.push_back(new_window_service());
    services.push_back(new_channel_service());
    return services;
}

}  // namespace velko::shell
