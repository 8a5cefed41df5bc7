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

// Runs `body` inside a callback of a C library that can be told to stop (libcurl's transfer
// callbacks are). An exception that leaves `body` does not cross the C frames: it is kept in
// `caught` and the result is false, so that the callback tells the library to stop; the caller
// raises it again with std::rethrow_exception once the library has returned. A panic in such a
// callback so ends the thread or task that called the library, as one outside it would.
template <typename F>
bool run_keeping_exception(std::exception_ptr& caught, F&& body) noexcept;

}  // namespace velko

#include "base/panic_inl.h"
