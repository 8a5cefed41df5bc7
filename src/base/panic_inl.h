#pragma once

namespace velko {

template <typename F>
void run_guarded(F&& body) noexcept {
    try {
        body();
    } catch (const Panic& p) {
        exit_after_panic(p);
    } catch (const std::exception& e) {
        exit_after_panic(Panic(e.what(), std::source_location::current()));
    } catch (...) {
        exit_after_panic(Panic("unknown exception", std::source_location::current()));
    }
}

template <typename F>
bool run_keeping_exception(std::exception_ptr& caught, F&& body) noexcept {
    try {
        body();
        return true;
    } catch (...) {
        caught = std::current_exception();
        return false;
    }
}

}  // namespace velko
