// Feeds arbitrary bytes to the window-state file's reader; whatever it accepts must be written
// back and read again as the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/window_state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    velko::Result<velko::services::WindowStates> states = velko::services::read_window_states(text);
    if (!states) return 0;
    std::string written = velko::services::write_window_states(*states);
    velko::Result<velko::services::WindowStates> again = velko::services::read_window_states(written);
    if (!again || *again != *states) std::abort();
    return 0;
}
