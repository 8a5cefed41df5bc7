// The local demo service: serves the sign-in page over HTTPS on 127.0.0.1 until it is sent
// SIGINT or SIGTERM.
#include "demo_options.h"
#include "demo_routes.h"

#include <httplib.h>

#include <csignal>
#include <iostream>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

sigset_t stop_signal_set() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

int run_service(const velko::demo::DemoOptions& options) {
    httplib::SSLServer server(options.cert_file.c_str(), options.key_file.c_str());
    if (!server.is_valid()) {
        std::cerr << "velko-demo-service: cannot use the certificate " << options.cert_file
                  << " with the key " << options.key_file << "\n";
        return 1;
    }
    std::optional<velko::demo::DemoUpdate> update;
    if (!options.update_program.empty()) {
        auto made = velko::demo::make_demo_update(options.update_program, options.update_key_file);
        if (!made) {
            std::cerr << "velko-demo-service: cannot make the demo update: " << made.error().message << "\n";
            return 1;
        }
        update = std::move(*made);
    }
    velko::demo::add_demo_routes(server, options.port, std::move(update));
    // httplib's default also sets SO_REUSEPORT, with which a second server on this fixed port
    // would bind as well and quietly take part of the connections; without it, binding fails.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Loopback only: the demo must never be reachable from another machine.
    if (!server.bind_to_port("127.0.0.1", options.port)) {
        std::cerr << "velko-demo-service: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    std::thread listener([&server] { server.listen_after_bind(); });
    std::cout << "velko-demo-service: https://localhost:" << options.port << "/signin" << std::endl;

    // The signals were blocked before the listener started, so only this thread takes them.
    sigset_t stop_signals = stop_signal_set();
    int received = 0;
    sigwait(&stop_signals, &received);
    server.stop();
    listener.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    auto options = velko::demo::parse_demo_options(args);
    if (!options) {
        std::cerr << "velko-demo-service: " << options.error().message << "\n"
                  << velko::demo::demo_usage();
        return 2;
    }
    if (options->show_help) {
        std::cout << velko::demo::demo_usage();
        return 0;
    }
    sigset_t stop_signals = stop_signal_set();
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    return run_service(*options);
}
