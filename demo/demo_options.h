#pragma once

#include "base/result.h"

#include <span>
#include <string>
#include <string_view>

namespace velko::demo {

inline constexpr int DEFAULT_PORT = 47443;

// What the demo service is told on its command line.
struct DemoOptions {
    int port = DEFAULT_PORT;
    std::string cert_file;
    std::string key_file;
    // When set, the update endpoint offers the demo's update, whose installer starts this
    // program again.
    std::string update_program;
    std::string update_key_file;
    bool show_help = false;
};

// Reads "--port N", "--cert FILE", "--key FILE", "--offer-update PROGRAM" and "--help"
// (arguments after the program's name). The certificate and key default to the local test CA's
// server pair in build-certs/, the update's signing key to keys/demo.key.
Result<DemoOptions> parse_demo_options(std::span<const std::string_view> args);

std::string demo_usage();

}  // namespace velko::demo
