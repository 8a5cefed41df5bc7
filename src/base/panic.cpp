#include "base/panic.h"

#include <cstdio>
#include <cstdlib>

namespace velko {

namespace {
thread_local std::string t_thread_name;
}

Panic::Panic(std::string message, std::source_location where)
    : m_message(std::move(message)), m_where(where) {}

void panic(std::string message, std::source_location where) { throw Panic(std::move(message), where); }

void set_current_thread_name(std::string name) { t_thread_name = std::move(name); }

const std::string& current_thread_name() { return t_thread_name; }

std::string panic_report(const Panic& p) {
    const std::string& name = t_thread_name.empty() ? std::string("<unnamed>") : t_thread_name;
    return "thread '" + name + "' panicked at " + p.where().file_name() + ":" +
           std::to_string(p.where().line()) + ":" + std::to_string(p.where().column()) + ":\n" +
           p.message() + "\n";
}

void print_panic_report(const Panic& p) {
    std::string report = panic_report(p);
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
}

void exit_after_panic(const Panic& p) noexcept {
    print_panic_report(p);
    std::_Exit(101);
}

}  // namespace velko
