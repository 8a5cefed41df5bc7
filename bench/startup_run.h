#pragma once

#include "base/result.h"
#include "load_signal_server.h"

#include <map>
#include <string>
#include <vector>

namespace velko::bench {

// One of the two programs the benchmark compares, and how to start it.
struct Contender {
    std::string name;
    std::vector<std::string> argv;
};

struct RunFigures {
    double seconds_to_load = 0;  // from just before exec to the page's load report
    double peak_mib = 0;         // peak of the summed resident memory of the process tree
    // Each kind of process's own peak (by its command name), MiB.
    std::map<std::string, double> peak_mib_by_process;
};

// Starts the contender once with fresh user folders on the given display, samples its process
// tree's memory every few milliseconds until the sign-in page has reported its load event (and
// a short while after, both alike), then ends the whole process group.
Result<RunFigures> measure_start(const Contender& contender, LoadSignalServer& server,
                                 const std::vector<std::string>& desktop_env);

}  // namespace velko::bench
