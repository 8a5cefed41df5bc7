#include "main/entry.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    return velko::main::entry_main(argc, argv, {.make_platform = velko::platform::make_desktop_platform});
}
