#include "unit/platform/desktop_session.h"

// Registered before main runs, so that the X server and the user folders exist before the
// first test touches GTK.
[[maybe_unused]] static testing::Environment* const desktop_session =
    testing::AddGlobalTestEnvironment(new velko::test::DesktopSession);
