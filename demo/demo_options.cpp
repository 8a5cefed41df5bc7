#include "demo_options.h"

#include <charconv>

namespace velko::demo {
namespace {

Result<int> parse_port(std::string_view text) {
    int port = 0;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (failure != std::errc{} || end != text.data() + text.size() || port < 1 || port > 65535) {
        return make_error("not a port number: " + std::string(text));
    }
    return port;
}

}  // namespace

Result<DemoOptions> parse_demo_options(std::span<const std::string_view> args) {
    DemoOptions options;
    options.cert_file = std::string(VELKO_DEFAULT_CERT_DIR) + "/server.pem";
    options.key_file = std::string(VELKO_DEFAULT_CERT_DIR) + "/server.key";
    options.update_key_file = VELKO_DEFAULT_DEMO_KEY;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        if (name == "--help" || name == "-h") {
            options.show_help = true;
            continue;
        }
        if (name != "--port" && name != "--cert" && name != "--key" && name != "--offer-update") {
            return make_error("unknown argument: " + std::string(name));
        }
        if (i + 1 == args.size()) return make_error(std::string(name) + " needs a value");
        std::string_view value = args[++i];
        if (name == "--port") {
            auto port = parse_port(value);
            if (!port) return port.error();
            options.port = *port;
        } else if (name == "--offer-update") {
            options.update_program = value;
        } else if (name == "--cert") {
            options.cert_file = value;
        } else {
            options.key_file = value;
        }
    }
    return options;
}

std::string demo_usage() {
    return "usage: velko-demo-service [--port PORT] [--cert CERT.pem] [--key KEY.pem] [--offer-update PROGRAM]\n"
           "Serves the Velko Email sign-in page on https://localhost:PORT/signin (127.0.0.1 only).\n"
           "With --offer-update the update endpoint announces version 0.1.29, signed with the demo key;\n"
           "its installer says that it ran and starts PROGRAM again with its arguments.\n"
           "PORT defaults to " + std::to_string(DEFAULT_PORT) +
           "; the certificate and key default to build-certs/server.pem and server.key.\n";
}

}  // namespace velko::demo
