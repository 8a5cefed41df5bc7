#pragma once

#include <exception>
#include <source_location>
#include <string>

namespace velko {

// A panic is a programming error (a state fetched before it was registered, a poisoned lock).
// It unwinds the thread or task it happens on; on the main thread it ends the program with 101.
// It is the only exception type the program throws.
class Panic : public std::exception {
public:
    Panic(std::string message, std::source_location where);
    const char* what() const noexcept override { return m_message.c_str(); }
    const std::string& message() const { return m_message; }
    const std::source_location& where() const { return m_where; }

private:
    std::string m_message;
    std::source_location m_where;
};

[[noreturn]] void panic(std::string message,
                        std::source_location where = std::source_location::current());

// Names the calling thread in panic reports; threads started by start_thread set it.
void set_current_thread_name(std::string name);
const std::string& current_thread_name();

// The report a panic leaves on standard error:
//   thread '<name>' panicked at <file>:<line>:<column>:
//   <message>
std::string panic_report(const Panic& panic);
void print_panic_report(const Panic& panic);

// Runs `body`; a panic that leaves it is reported on standard error and the process exits with
// 101. Every callback that a C library (GTK, WebKit, libcurl) calls goes through this, so that no
// exception crosses C frames.
template <typename F>
void run_guarded(F&& body) noexcept;

[[noreturn]] void exit_after_panic(const Panic& panic) noexcept;

}  // namespace velko

#include "base/panic_inl.h"
