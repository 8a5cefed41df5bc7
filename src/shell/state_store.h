#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

#include "base/panic.h"

namespace velko::shell {

// One value of each registered type, kept for the program's lifetime and found by type from
// any thread. Values never move once registered, so references to them stay valid.
class StateStore {
public:
    // Makes a T from `args` and keeps it, unless a value of its type is already there; says
    // whether it was kept. The value is built in place, so types holding a mutex can be kept.
    template <typename T, typename... Args>
    bool register_state(Args&&... args) {
        std::lock_guard lock(m_mutex);
        auto [it, inserted] = m_values.try_emplace(std::type_index(typeid(T)));
        if (inserted) it->second = std::make_shared<T>(std::forward<Args>(args)...);
        return inserted;
    }

    // The registered value of type T. A type that was never registered is a programming error.
    template <typename T>
    T& get_state(std::source_location where = std::source_location::current()) const {
        T* found = try_get_state<T>();
        if (!found) {
            panic(std::string("state not registered for type ") + typeid(T).name() +
                      "; register it with register_state before it is used",
                  where);
        }
        return *found;
    }

    template <typename T>
    T* try_get_state() const {
        std::lock_guard lock(m_mutex);
        auto it = m_values.find(std::type_index(typeid(T)));
        return it == m_values.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::type_index, std::shared_ptr<void>> m_values;
};

}  // namespace velko::shell
