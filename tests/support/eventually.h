#pragma once

#include <chrono>
#include <thread>

namespace velko::test {

// Asks `done` until it answers true or `limit` has passed, pausing `every` between two asks, and
// says whether it did: the one wait of the tests on what the real program, its web engine and
// the desktop do at a pace that a loaded machine sets. `done` is asked once more at the limit,
// so a check that holds by then counts.
template <typename Done>
bool eventually(Done&& done, std::chrono::milliseconds limit,
                std::chrono::milliseconds every = std::chrono::milliseconds(50)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(every);
    }
}

}  // namespace velko::test
