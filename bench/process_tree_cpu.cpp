#include "process_tree_cpu.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace velko::bench {
namespace {

struct Stat {
    pid_t parent = 0;
    double cpu_seconds = 0;
};

// Fields 4 (parent), 14 (user time) and 15 (system time) of /proc/<pid>/stat; the name in field
// 2 may hold blanks, so counting starts after its closing parenthesis.
bool read_stat(pid_t pid, Stat& stat) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long user = 0, system = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 4) stat.parent = static_cast<pid_t>(std::atoll(field.c_str()));
        if (number == 14) user = std::atoll(field.c_str());
        if (number == 15) system = std::atoll(field.c_str());
    }
    stat.cpu_seconds = static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return true;
}

}  // namespace

std::map<pid_t, double> process_tree_cpu_seconds(pid_t root) {
    std::map<pid_t, Stat> all;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            pid_t pid = static_cast<pid_t>(std::atoll(entry->d_name));
            Stat stat;
            if (pid > 0 && read_stat(pid, stat)) all[pid] = stat;
        }
        closedir(proc);
    }
    std::set<pid_t> tree{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, stat] : all) {
            if (tree.contains(stat.parent) && tree.insert(pid).second) grew = true;
        }
    }
    std::map<pid_t, double> seconds;
    for (pid_t pid : tree) {
        auto found = all.find(pid);
        if (found != all.end()) seconds[pid] = found->second.cpu_seconds;
    }
    return seconds;
}

std::string process_name(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

double cpu_seconds_between(const std::map<pid_t, double>& before, const std::map<pid_t, double>& after) {
    double used = 0;
    for (const auto& [pid, seconds] : after) {
        auto earlier = before.find(pid);
        used += seconds - (earlier == before.end() ? 0 : earlier->second);
    }
    return used;
}

}  // namespace velko::bench
