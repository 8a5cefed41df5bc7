#pragma once

#include <string>

#include "base/result.h"
#include "platform/platform.h"

namespace velko::services {

// The link opener's one operation for the program: an address opened with the desktop's default
// program for its scheme. The "opener" service registers it as a state when it starts.
class LinkOpener {
public:
    explicit LinkOpener(platform::Platform& platform) : m_platform(platform) {}

    // Main thread. Returns once the desktop has been handed the address; an error when no
    // program is registered for its scheme or the launch fails.
    Status open_with_default_program(const std::string& url) const {
        return m_platform.open_with_default_program(url);
    }

private:
    platform::Platform& m_platform;
};

}  // namespace velko::services
