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

}  // namespace velko
