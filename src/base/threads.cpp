#include "base/threads.h"

#include <cxxabi.h>

#include <atomic>
#include <system_error>
#include <utility>

#include "base/panic.h"

namespace velko {

struct ThreadOutcome {
    std::atomic<ThreadEnd> end{ThreadEnd::returned};
};

namespace {

// 0 when no failure is injected.
std::atomic<int> g_injected_start_failure{0};

// Linux keeps 15 bytes of a thread's name; the cut goes before a character, not through it.
std::string system_thread_name(const std::string& name) {
    constexpr std::size_t LIMIT = 15;
    if (name.size() <= LIMIT) return name;
    std::size_t end = LIMIT;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

struct StartPackage {
    std::string name;
    std::function<void()> body;
    std::shared_ptr<ThreadOutcome> outcome;
};

void* thread_main(void* raw) {
    std::unique_ptr<StartPackage> package(static_cast<StartPackage*>(raw));
    set_current_thread_name(package->name);
    if (!package->name.empty()) {
        ::pthread_setname_np(::pthread_self(), system_thread_name(package->name).c_str());
    }
    package->outcome->end = run_reporting_panics(package->body);
    return nullptr;
}

// Owns a thread attribute object for the length of one start.
class ThreadAttributes {
public:
    ThreadAttributes() { m_status = ::pthread_attr_init(&m_attributes); }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
    ~ThreadAttributes() {
        if (m_status == 0) ::pthread_attr_destroy(&m_attributes);
    }
    int status() const { return m_status; }
    pthread_attr_t* get() { return &m_attributes; }

private:
    pthread_attr_t m_attributes;
    int m_status;
};

Error start_error(int error_number) {
    return make_error(std::system_category().message(error_number));
}

}  // namespace

ThreadEnd run_reporting_panics(const std::function<void()>& body) {
    try {
        body();
        return ThreadEnd::returned;
    } catch (const Panic& p) {
        print_panic_report(p);
    } catch (abi::__forced_unwind&) {
        // Thread cancellation unwinds with this; it must go on to the thread's end.
        throw;
    } catch (const std::exception& e) {
        print_panic_report(Panic(e.what(), std::source_location::current()));
    } catch (...) {
        print_panic_report(Panic("unknown exception", std::source_location::current()));
    }
    return ThreadEnd::panicked;
}

Thread::Thread(pthread_t handle, std::shared_ptr<ThreadOutcome> outcome)
    : m_handle(handle), m_outcome(std::move(outcome)) {}

Thread::Thread(Thread&& other) noexcept
    : m_handle(std::exchange(other.m_handle, std::nullopt)),
      m_outcome(std::move(other.m_outcome)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        if (m_handle) detach();
        m_handle = std::exchange(other.m_handle, std::nullopt);
        m_outcome = std::move(other.m_outcome);
    }
    return *this;
}

Thread::~Thread() {
    if (m_handle) detach();
}

ThreadEnd Thread::join() {
    if (!m_handle) panic("join of a thread that was already joined or detached");
    const int error = ::pthread_join(*m_handle, nullptr);
    if (error != 0) panic("cannot join the thread: " + std::system_category().message(error));
    m_handle.reset();
    return m_outcome->end;
}

void Thread::detach() {
    if (!m_handle) panic("detach of a thread that was already joined or detached");
    ::pthread_detach(*m_handle);
    m_handle.reset();
}

Result<Thread> start_thread(std::string name, std::size_t stack_size, std::function<void()> body) {
    if (const int injected = g_injected_start_failure.load(); injected != 0) {
        return start_error(injected);
    }
    ThreadAttributes attributes;
    if (attributes.status() != 0) return start_error(attributes.status());
    if (const int error = ::pthread_attr_setstacksize(attributes.get(), stack_size); error != 0) {
        return start_error(error);
    }
    auto outcome = std::make_shared<ThreadOutcome>();
    auto package =
        std::make_unique<StartPackage>(StartPackage{std::move(name), std::move(body), outcome});
    pthread_t handle{};
    if (const int error = ::pthread_create(&handle, attributes.get(), thread_main, package.get());
        error != 0) {
        return start_error(error);
    }
    package.release();  // thread_main owns it now
    return Thread(handle, std::move(outcome));
}

void set_thread_start_failure_for_testing(std::optional<int> error_number) {
    g_injected_start_failure = error_number.value_or(0);
}

}  // namespace velko
