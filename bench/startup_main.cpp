// bench/startup: the time from exec to the sign-in page's load event, and the peak memory of the
// whole process tree, of the program against a bare WebKitGTK window loading the same page. The
// two are run alternately on one private X display, each start with fresh user folders, and the
// medians are compared.
//
// usage: bench/startup [--runs N]   (N at least 10, default 10)
#include "config/build_config.h"
#include "harness/sandbox.h"
#include "harness/x_session.h"
#include "load_signal_server.h"
#include "startup_run.h"

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using velko::bench::Contender;
using velko::bench::RunFigures;

constexpr int PORT = VELKO_SERVICE_PORT;
constexpr int MIN_RUNS = 10;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    if (values.size() % 2 == 1) return values[middle];
    return (values[middle - 1] + values[middle]) / 2;
}

struct Series {
    std::vector<double> seconds;
    std::vector<double> mib;
    std::map<std::string, std::vector<double>> mib_by_process;
};

int parse_runs(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) return std::atoi(argv[2]);
    if (argc == 1) return MIN_RUNS;
    return -1;
}

bool run_once(const Contender& contender, velko::bench::LoadSignalServer& server,
              const std::vector<std::string>& desktop, Series* series, int round) {
    auto figures = velko::bench::measure_start(contender, server, desktop);
    if (!figures) {
        std::fprintf(stderr, "startup: %s\n", figures.error().message.c_str());
        return false;
    }
    if (series == nullptr) return true;  // a warm-up run
    series->seconds.push_back(figures->seconds_to_load);
    series->mib.push_back(figures->peak_mib);
    for (const auto& [name, mib] : figures->peak_mib_by_process) series->mib_by_process[name].push_back(mib);
    std::printf("run %2d  %-12s  %6.3f s  %7.1f MiB\n", round, contender.name.c_str(),
                figures->seconds_to_load, figures->peak_mib);
    std::fflush(stdout);
    return true;
}

// One start of each first, unmeasured, so that neither pays alone for cold file caches; then
// `runs` rounds, the order flipping every round so that neither always runs right after the
// other.
bool run_rounds(const Contender& program, const Contender& bare,
                velko::bench::LoadSignalServer& server, const std::vector<std::string>& desktop,
                int runs, Series& program_series, Series& bare_series) {
    if (!run_once(program, server, desktop, nullptr, 0) || !run_once(bare, server, desktop, nullptr, 0)) {
        return false;
    }
    for (int round = 1; round <= runs; ++round) {
        bool program_first = round % 2 == 1;
        const Contender& first = program_first ? program : bare;
        const Contender& second = program_first ? bare : program;
        Series& first_series = program_first ? program_series : bare_series;
        Series& second_series = program_first ? bare_series : program_series;
        if (!run_once(first, server, desktop, &first_series, round) ||
            !run_once(second, server, desktop, &second_series, round)) {
            return false;
        }
    }
    return true;
}

void print_summary(int runs, const Series& program_series, const Series& bare_series) {
    double program_time = median(program_series.seconds);
    double bare_time = median(bare_series.seconds);
    double program_mib = median(program_series.mib);
    double bare_mib = median(bare_series.mib);
    std::printf("medians of %d runs each:\n", runs);
    std::printf("  program      %6.3f s  %7.1f MiB\n", program_time, program_mib);
    std::printf("  bare engine  %6.3f s  %7.1f MiB\n", bare_time, bare_mib);
    // Where the memory is: each kind of process's own peak, the median over the runs.
    for (const auto& [label, series] : {std::pair{"program", &program_series}, std::pair{"bare engine", &bare_series}}) {
        std::printf("  %-12s by process:", label);
        for (const auto& [name, values] : series->mib_by_process) {
            std::printf("  %s %.1f MiB", name.c_str(), median(values));
        }
        std::printf("\n");
    }
    std::printf("startup time ratio (program / bare engine): %.3f\n", program_time / bare_time);
    std::printf("peak memory difference (program - bare engine) MiB: %.1f\n", program_mib - bare_mib);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = parse_runs(argc, argv);
    if (runs < MIN_RUNS) {
        std::fprintf(stderr, "usage: startup [--runs N]   (N at least %d)\n", MIN_RUNS);
        return 2;
    }
    const std::string sign_in = "https://localhost:" + std::to_string(PORT) + "/signin";
    if (sign_in != velko::build::SIGN_IN_URL) {
        std::fprintf(stderr, "startup: this tree's program opens %s; configure it with "
                             "-DVELKO_SIGN_IN_URL=%s (the test configuration)\n",
                     velko::build::SIGN_IN_URL, sign_in.c_str());
        return 2;
    }
    velko::bench::LoadSignalServer server(VELKO_CERT_DIR "/server.pem", VELKO_CERT_DIR "/server.key");
    if (!server.start(PORT)) {
        std::fprintf(stderr, "startup: cannot serve on 127.0.0.1:%d (certificates made? port free?)\n", PORT);
        return 1;
    }
    auto desktop_user = velko::e2e::Sandbox::create();
    if (!desktop_user) return 1;
    auto session = velko::e2e::XSession::start({1920, 1080}, velko::e2e::WindowManager::none,
                                               **desktop_user);
    if (!session) {
        std::fprintf(stderr, "startup: %s\n", session.error().message.c_str());
        return 1;
    }
    const Contender program{"program", {VELKO_PROGRAM_FILE}};
    const Contender bare{"bare engine", {VELKO_BARE_ENGINE_FILE, "--ca", VELKO_EXTRA_CA, sign_in}};
    Series program_series;
    Series bare_series;
    if (!run_rounds(program, bare, server, (*session)->env(), runs, program_series, bare_series)) {
        return 1;
    }
    print_summary(runs, program_series, bare_series);
    return 0;
}
