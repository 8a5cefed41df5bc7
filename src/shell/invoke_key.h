#pragma once

#include <string>
#include <string_view>

namespace velko::shell {

// The run's invoke key: 16 random bytes as Z85 text (20 characters). Only pages that run the
// bridge's own script know it, so a call that lacks it did not come through the bridge.
std::string make_invoke_key();

// Compares a key a page sent with the run's key in time that does not depend on where they
// differ. An empty run key matches nothing.
bool invoke_key_matches(std::string_view run_key, std::string_view sent);

}  // namespace velko::shell
