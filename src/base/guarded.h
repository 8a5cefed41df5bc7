#pragma once

#include <exception>
#include <mutex>
#include <source_location>
#include <utility>

#include "base/panic.h"

namespace velko {

// A value that threads share, with the mutex that guards it. When a panic unwinds while a guard
// is held, the value may be half changed, so it is poisoned: every later lock panics rather than
// hand out a value that no longer keeps its rules.
template <typename T>
class Guarded {
public:
    template <typename... Args>
    explicit Guarded(Args&&... args) : m_value(std::forward<Args>(args)...) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Access to the value for as long as it lives; the lock is released when it is destroyed.
    class Guard {
    public:
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        ~Guard() {
            // More exceptions in flight than when the guard was taken means that one of them is
            // unwinding through the guard's holder now. Comparing counts, rather than asking
            // whether any is in flight, keeps a guard taken inside a destructor during unwinding
            // from poisoning on its normal release.
            if (m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptions_at_start) {
                m_owner->m_poisoned = true;
            }
        }

        T& operator*() const { return m_owner->m_value; }
        T* operator->() const { return &m_owner->m_value; }

    private:
        friend class Guarded;
        explicit Guard(Guarded& owner)
            : m_owner(&owner),
              m_lock(owner.m_mutex),
              m_exceptions_at_start(std::uncaught_exceptions()) {}

        Guarded* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions_at_start;
    };

    // Blocks until the lock is free; panics, at the caller's place, when the value is poisoned.
    Guard lock(std::source_location where = std::source_location::current()) {
        Guard guard(*this);
        if (m_poisoned) panic("the lock is poisoned: a thread panicked while holding it", where);
        return guard;
    }

    bool is_poisoned() {
        std::lock_guard lock(m_mutex);
        return m_poisoned;
    }

private:
    std::mutex m_mutex;
    bool m_poisoned = false;
    T m_value;
};

}  // namespace velko
