#pragma once

#include <future>

namespace velko::shell {

std::shared_ptr<platform::NativeWindow> native_window_of(const Window& window);

template <typename T>
Result<T> with_native_window(const Window& window,
                             std::function<Result<T>(platform::NativeWindow&)> body) {
    auto run = [window, body]() -> Result<T> {
        std::shared_ptr<platform::NativeWindow> native = native_window_of(window);
        if (!native) return make_error("the window \"" + window.label() + "\" no longer exists");
        return body(*native);
    };
    platform::Platform& platform = window.app().platform();
    if (platform.is_main_thread()) return run();
    auto promise = std::make_shared<std::promise<Result<T>>>();
    std::future<Result<T>> answer = promise->get_future();
    if (!platform.post([promise, run] { promise->set_value(run()); })) {
        return make_error("the event loop is not running");
    }
    try {
        return answer.get();
    } catch (const std::future_error&) {
        // The loop ended before it ran the request and dropped it.
        return make_error("the event loop is not running");
    }
}

}  // namespace velko::shell
