#include "process_tree_memory.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace velko::bench {
namespace {

// How many samples pass between two searches for new processes.
constexpr unsigned DISCOVERY_EVERY = 8;

// The parent's pid from /proc/<pid>/stat; the command name in parentheses may hold blanks, so
// the fields are read after its closing parenthesis.
pid_t parent_of(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return -1;
    char buffer[512];
    std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[got] = '\0';
    std::string text(buffer);
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    char state = 0;
    int parent = -1;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2) return -1;
    return parent;
}

std::uint64_t resident_bytes(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/statm";
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return 0;
    unsigned long size = 0;
    unsigned long resident = 0;
    int read = std::fscanf(file, "%lu %lu", &size, &resident);
    std::fclose(file);
    if (read != 2) return 0;
    return static_cast<std::uint64_t>(resident) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::string name_of(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/comm";
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return "?";
    char buffer[64] = {};
    std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    std::string name(buffer, got);
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

std::vector<pid_t> all_pids() {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return pids;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0') pids.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return pids;
}

}  // namespace

void ProcessTreeMemory::find_descendants() {
    std::multimap<pid_t, pid_t> children;
    for (pid_t pid : all_pids()) children.emplace(parent_of(pid), pid);
    std::vector<pid_t> todo{m_root};
    while (!todo.empty()) {
        pid_t pid = todo.back();
        todo.pop_back();
        if (m_members.insert(pid).second) m_names[pid] = name_of(pid);
        auto [first, last] = children.equal_range(pid);
        for (auto it = first; it != last; ++it) todo.push_back(it->second);
    }
}

void ProcessTreeMemory::sample() {
    if (m_samples++ % DISCOVERY_EVERY == 0) find_descendants();
    std::uint64_t sum = 0;
    for (pid_t pid : m_members) {
        std::uint64_t resident = resident_bytes(pid);
        std::uint64_t& peak = m_process_peaks[pid];
        if (resident > peak) peak = resident;
        sum += resident;
    }
    if (sum > m_peak) m_peak = sum;
}

std::map<std::string, std::uint64_t> ProcessTreeMemory::peak_bytes_by_name() const {
    std::map<std::string, std::uint64_t> by_name;
    for (const auto& [pid, peak] : m_process_peaks) by_name[m_names.at(pid)] += peak;
    return by_name;
}

}  // namespace velko::bench
