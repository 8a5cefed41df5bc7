// bench/idle: the processor time that the program's whole process tree uses while it shows the
// sign-in page and nobody touches it, against a bare WebKitGTK window on the same page. Each is
// started with fresh user folders on one private X display, left 5 s to settle after the page's
// load event, then measured for 30 s; the rounds alternate which one runs first. The caption
// bar's timer and the program's own threads are what the difference shows.
//
// usage: bench/idle [--rounds N]   (default 2)
#include "config/build_config.h"
#include "support/child_process.h"
#include "harness/sandbox.h"
#include "harness/x_session.h"
#include "load_signal_server.h"
#include "process_tree_cpu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int PORT = VELKO_SERVICE_PORT;
constexpr auto SETTLE = 5s;
constexpr auto MEASURE = 30s;

struct Contender {
    std::string name;
    std::vector<std::string> argv;
};

// The share of one core that the contender's tree used while idle, in percent; negative when
// the run failed.
double measure_idle(const Contender& contender, velko::bench::LoadSignalServer& server,
                    const std::vector<std::string>& desktop) {
    auto sandbox = velko::e2e::Sandbox::create();
    if (!sandbox) return -1;
    std::vector<std::string> env = velko::e2e::base_env();
    for (const std::string& entry : (*sandbox)->env()) env.push_back(entry);
    for (const std::string& entry : desktop) env.push_back(entry);
    server.reset();
    auto child = velko::test::ChildProcess::spawn({.argv = contender.argv, .env = env});
    if (!child) return -1;
    if (!server.wait_for_load(std::chrono::milliseconds(60000))) {
        std::fprintf(stderr, "idle: %s: no load report within a minute\n", contender.name.c_str());
        return -1;
    }
    std::this_thread::sleep_for(SETTLE);
    auto before = velko::bench::process_tree_cpu_seconds(child->pid());
    auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(MEASURE);
    auto after = velko::bench::process_tree_cpu_seconds(child->pid());
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    double used = velko::bench::cpu_seconds_between(before, after);
    std::printf("%-12s  %2zu processes  %6.3f s of processor time in %.1f s  %6.3f %% of one core\n",
                contender.name.c_str(), after.size(), used, wall, 100.0 * used / wall);
    for (const auto& [pid, seconds] : after) {
        auto earlier = before.find(pid);
        std::printf("    %-24s %6.3f s\n", velko::bench::process_name(pid).c_str(),
                    seconds - (earlier == before.end() ? 0 : earlier->second));
    }
    child->end_group();
    std::fflush(stdout);
    return 100.0 * used / wall;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 2;
    if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0) rounds = std::atoi(argv[2]);
    if (rounds < 1 || (argc != 1 && argc != 3)) {
        std::fprintf(stderr, "usage: idle [--rounds N]\n");
        return 2;
    }
    const std::string sign_in = "https://localhost:" + std::to_string(PORT) + "/signin";
    if (sign_in != velko::build::SIGN_IN_URL) {
        std::fprintf(stderr, "idle: this tree's program opens %s; configure it with "
                             "-DVELKO_SIGN_IN_URL=%s (the test configuration)\n",
                     velko::build::SIGN_IN_URL, sign_in.c_str());
        return 2;
    }
    velko::bench::LoadSignalServer server(VELKO_CERT_DIR "/server.pem", VELKO_CERT_DIR "/server.key");
    if (!server.start(PORT)) {
        std::fprintf(stderr, "idle: cannot serve on 127.0.0.1:%d (certificates made? port free?)\n", PORT);
        return 1;
    }
    auto desktop_user = velko::e2e::Sandbox::create();
    if (!desktop_user) return 1;
    auto session = velko::e2e::XSession::start({1920, 1080}, velko::e2e::WindowManager::none, **desktop_user);
    if (!session) {
        std::fprintf(stderr, "idle: %s\n", session.error().message.c_str());
        return 1;
    }
    const Contender program{"program", {VELKO_PROGRAM_FILE}};
    const Contender bare{"bare engine", {VELKO_BARE_ENGINE_FILE, "--ca", VELKO_EXTRA_CA, sign_in}};
    double program_total = 0, bare_total = 0;
    for (int round = 1; round <= rounds; ++round) {
        bool program_first = round % 2 == 1;
        double first = measure_idle(program_first ? program : bare, server, (*session)->env());
        double second = measure_idle(program_first ? bare : program, server, (*session)->env());
        if (first < 0 || second < 0) return 1;
        program_total += program_first ? first : second;
        bare_total += program_first ? second : first;
    }
    std::printf("means of %d rounds: program %.3f %%, bare engine %.3f %%\n", rounds,
                program_total / rounds, bare_total / rounds);
    std::printf("idle cpu difference (program - bare engine) percent of one core: %.3f\n",
                (program_total - bare_total) / rounds);
    return 0;
}
