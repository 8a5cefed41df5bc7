#include "window/navigation.h"

namespace velko::window {

// The navigation policy (private velko: addresses, the embedded players, outside links handed
// to the desktop) is not built yet: for now every address loads in the main frame.
bool handle_navigation(const shell::ApplicationHandle&, const Url&) { return true; }

// Until the pop-up policy exists no page may open a window of its own.
platform::NewWindowVerdict handle_new_window(const shell::ApplicationHandle&, const Url&) {
    return platform::NewWindowVerdict::Deny;
}

}  // namespace velko::window
