#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>

namespace velko::bench {

// Follows the resident memory of a process and of every process below it (for the program and
// the bare engine: the UI process and WebKit's web and network processes). Finding the
// descendants means reading every /proc/<pid>/stat, so that is done only every few samples;
// the known processes are read at every sample.
class ProcessTreeMemory {
public:
    explicit ProcessTreeMemory(pid_t root) : m_root(root) {}

    // Reads the tree once and keeps the peak of the sum.
    void sample();
    std::uint64_t peak_bytes() const { return m_peak; }
    // The peak of each process of the tree on its own, summed over the processes of one name
    // (the program, WebKitWebProcess, WebKitNetworkProcess, ...).
    std::map<std::string, std::uint64_t> peak_bytes_by_name() const;

private:
    void find_descendants();

    pid_t m_root;
    std::set<pid_t> m_members;
    std::map<pid_t, std::string> m_names;
    std::map<pid_t, std::uint64_t> m_process_peaks;
    unsigned m_samples = 0;
    std::uint64_t m_peak = 0;
};

}  // namespace velko::bench
