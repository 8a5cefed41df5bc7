#include "startup_run.h"

#include "support/child_process.h"
#include "harness/sandbox.h"
#include "harness/x_session.h"
#include "process_tree_memory.h"

#include <thread>

namespace velko::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto SAMPLE_EVERY = 5ms;
constexpr auto LOAD_LIMIT = 60s;
// Memory is followed a little past the load event, the same for both contenders, so that work
// which the load sets off is counted too.
constexpr auto AFTER_LOAD = 200ms;

}  // namespace

Result<RunFigures> measure_start(const Contender& contender, LoadSignalServer& server,
                                 const std::vector<std::string>& desktop_env) {
    auto sandbox = e2e::Sandbox::create();
    if (!sandbox) return sandbox.error();
    std::vector<std::string> env = e2e::base_env();
    for (const std::string& entry : (*sandbox)->env()) env.push_back(entry);
    for (const std::string& entry : desktop_env) env.push_back(entry);

    server.reset();
    auto started_at = std::chrono::steady_clock::now();
    auto child = test::ChildProcess::spawn({.argv = contender.argv, .env = env});
    if (!child) return child.error();
    ProcessTreeMemory memory(child->pid());
    while (!server.loaded()) {
        memory.sample();
        if (!child->running()) return make_error(contender.name + " ended before the page loaded");
        if (std::chrono::steady_clock::now() - started_at > LOAD_LIMIT) {
            return make_error(contender.name + ": no load report within a minute");
        }
        std::this_thread::sleep_for(SAMPLE_EVERY);
    }
    auto loaded_at = *server.wait_for_load(0ms);
    while (std::chrono::steady_clock::now() - loaded_at < AFTER_LOAD) {
        memory.sample();
        std::this_thread::sleep_for(SAMPLE_EVERY);
    }
    child->end_group();
    constexpr double MIB = 1024.0 * 1024.0;
    RunFigures figures{std::chrono::duration<double>(loaded_at - started_at).count(),
                       static_cast<double>(memory.peak_bytes()) / MIB, {}};
    for (const auto& [name, bytes] : memory.peak_bytes_by_name()) {
        figures.peak_mib_by_process[name] = static_cast<double>(bytes) / MIB;
    }
    return figures;
}

}  // namespace velko::bench
