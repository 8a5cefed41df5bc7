// bench/bridge: from one run of the program in one page, the median round trip of N sequential
// invoke("plugin:window|is_maximized") calls, of N bare message round trips through the web
// view's message handler (answered with an evaluated script) and of N bare POSTs to the ipc
// scheme (answered at once, for want of a key), and the ratios of invoke to each: the message
// round trip is the engine's fastest way there and back, the bare POST the floor of the request
// transport that invoke uses. The kinds are timed in turns, so that the machine's load falls on
// each alike.
//
// usage: bench/bridge [--runs N]   (default 4000)
#include "harness/page_service.h"
#include "harness/sandbox.h"
#include "harness/x_session.h"
#include "support/child_process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace velko::e2e;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int fail(const std::string& text) {
    std::fprintf(stderr, "bridge: %s\n", text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 4000;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::atoi(argv[2]);
    if (runs < 1 || (argc != 1 && argc != 3)) return fail("usage: bridge [--runs N]");

    auto sandbox = Sandbox::create();
    if (!sandbox) return fail(sandbox.error().message);
    PageService service;
    service.start();
    service.serve_as_sign_in_page("bridge_bench.html", {{"{{runs}}", std::to_string(runs)}});
    auto session = XSession::start({1280, 1024}, WindowManager::none, **sandbox);
    if (!session) return fail(session.error().message);

    std::vector<std::string> env = base_env();
    for (const std::string& entry : (*sandbox)->env()) env.push_back(entry);
    for (const std::string& entry : (*session)->env()) env.push_back(entry);
    auto program = velko::test::ChildProcess::spawn({.argv = {VELKO_PROGRAM_FILE},
                                        .env = env,
                                        .stdout_path = ((*sandbox)->root() / "program.out").string(),
                                        .stderr_path = ((*sandbox)->root() / "program.err").string()});
    if (!program) return fail(program.error().message);
    auto report = service.next_report(std::chrono::seconds(300));
    if (!report) return fail(report.error().message);
    if (report->contains("error")) return fail("the page says: " + (*report)["error"].get<std::string>());
    if (!(*report)["maximized"].is_boolean()) return fail("is_maximized answered " + (*report)["maximized"].dump());

    auto invoke = (*report)["invoke"].get<std::vector<double>>();
    auto raw = (*report)["raw"].get<std::vector<double>>();
    double invoke_ms = median(invoke);
    double raw_ms = median(raw);
    double fetch_ms = median((*report)["fetch"].get<std::vector<double>>());
    std::printf("page clock step: %.4f ms\n", (*report)["clockStep"].get<double>());
    std::printf("invoke(\"plugin:window|is_maximized\"), %d sequential calls: median %.4f ms\n", runs, invoke_ms);
    std::printf("bare message round trip, %d sequential: median %.4f ms\n", runs, raw_ms);
    std::printf("bare fetch of the ipc scheme, %d sequential: median %.4f ms\n", runs, fetch_ms);
    std::printf("bridge round trip ratio (invoke / raw message): %.2f\n", raw_ms > 0 ? invoke_ms / raw_ms : 0.0);
    std::printf("bridge overhead (invoke / bare scheme fetch): %.3f\n", fetch_ms > 0 ? invoke_ms / fetch_ms : 0.0);
    return 0;
}
