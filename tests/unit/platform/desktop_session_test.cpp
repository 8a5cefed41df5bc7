#include "unit/platform/desktop_session.h"

// Registered before main runs, so that the X server and the user folders exist before the
// first test touches GTK.
[[maybe_unused]] static testing::Environment* const desktop_session =
    testing::AddGlobalTestEnvironment(new velko::test::DesktopSession);

// Under the leak checker: fontconfig's cache and the JavaScript engine keep allocations for the
// life of the process by design and free nothing at exit. Leaks anywhere else still fail.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n";
}
