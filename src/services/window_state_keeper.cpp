#include "services/window_state_keeper.h"

#include "base/files.h"
#include "services/window_state_rules.h"
#include "shell/window.h"

namespace velko::services {

void TryableLock::lock() {
    std::unique_lock guard(m_mutex);
    m_released.wait(guard, [&] { return !m_held; });
    m_held = true;
}

bool TryableLock::try_lock() {
    std::lock_guard guard(m_mutex);
    if (m_held) return false;
    m_held = true;
    return true;
}

void TryableLock::unlock() {
    {
        std::lock_guard guard(m_mutex);
        m_held = false;
    }
    m_released.notify_one();
}

namespace {

Result<std::string> state_file_path(const shell::ApplicationHandle& app) {
    Result<std::string> folder = shell::get_app_config_folder(app);
    if (!folder) return folder.error();
    return join_path(*folder, WINDOW_STATE_FILE_NAME);
}

// Every record of the file, or none when the file is missing, unreadable or refused.
WindowStates load_window_state_file(const shell::ApplicationHandle& app) {
    Result<std::string> path = state_file_path(app);
    if (!path) return {};
    Result<std::string> text = read_text_file(*path);
    if (!text) return {};
    Result<WindowStates> states = read_window_states(*text);
    if (!states) return {};
    return std::move(states).value();
}

}  // namespace

Status WindowStateKeeper::start(const shell::ApplicationHandle& app, const nlohmann::ordered_json*) {
    // A run that ended in the middle of a save leaves its new file beside the file.
    if (Result<std::string> path = state_file_path(app)) remove_replacement_leftovers(*path);
    *m_table.lock() = load_window_state_file(app);
    return Ok{};
}

void WindowStateKeeper::on_window_created(const shell::ApplicationHandle&, shell::Window& window) {
    attach(window);
}

void WindowStateKeeper::attach(shell::Window& window) {
    const std::string& label = window.label();
    const uint32_t kept = m_options.kept_properties;
    {
        std::lock_guard restoring(m_restoring);
        auto table = m_table.lock();
        auto found = table->find(label);
        if (found != table->end() && !is_default_record(found->second)) {
            const SavedWindowState saved = found->second;
            // A failed step leaves the window as far as the restore got; nothing more comes of it.
            (void)shell::with_native_window<Ok>(window, [&](platform::NativeWindow& native) {
                return apply_saved_window_state(native, saved, window.app().platform().monitors(), kept);
            });
        } else {
            Result<SavedWindowState> now = shell::with_native_window<SavedWindowState>(
                window, [&](platform::NativeWindow& native) { return current_window_state(native, kept); });
            if (now) (*table)[label] = *now;
        }
        // Whatever went wrong above, the window has a record from now on.
        table->try_emplace(label);
    }
    m_attached.insert(label);
}

void WindowStateKeeper::on_window_event(const shell::ApplicationHandle& app, const std::string& label,
                                        const platform::WindowEvent& event) {
    using platform::WindowEventKind;
    if (!m_attached.count(label)) return;
    if (event.kind != WindowEventKind::Resized && event.kind != WindowEventKind::Moved &&
        event.kind != WindowEventKind::CloseRequested) {
        return;
    }
    const uint32_t kept = m_options.kept_properties;
    shell::Window window(app, label);
    if (event.kind == WindowEventKind::CloseRequested) {
        auto table = m_table.lock();
        SavedWindowState& state = (*table)[label];
        (void)shell::with_native_window<Ok>(
            window, [&](platform::NativeWindow& native) { return record_window_state(native, state, kept); });
        return;
    }
    // A move or resize while a restore runs is the restore's own.
    if (!m_restoring.try_lock()) return;
    m_restoring.unlock();
    struct Modes {
        bool minimized = false;
        bool maximized = false;
    };
    Result<Modes> modes = shell::with_native_window<Modes>(window, [](platform::NativeWindow& native) {
        return Result<Modes>(Modes{native.is_minimized(), native.is_maximized()});
    });
    // A window that cannot be asked counts as neither minimised nor maximised.
    Modes now = modes ? *modes : Modes{};
    auto table = m_table.lock();
    SavedWindowState& state = (*table)[label];
    if (event.kind == WindowEventKind::Resized) {
        record_resize(state, event.size, now.minimized, now.maximized, kept);
    } else {
        record_move(state, event.position, now.minimized, kept);
    }
}

void WindowStateKeeper::on_exit(const shell::ApplicationHandle& app) {
    // A failed save loses this run's changes and nothing else; there is no one left to tell.
    (void)save(app);
}

WindowStates WindowStateKeeper::records() { return *m_table.lock(); }

Status WindowStateKeeper::save(const shell::ApplicationHandle& app) {
    Result<std::string> path = state_file_path(app);
    if (!path) return path.error();
    const uint32_t kept = m_options.kept_properties;
    auto table = m_table.lock();
    for (auto& [label, state] : *table) {
        // Records of labels without a window, those from the file among them, stay as they are.
        std::optional<shell::Window> window = shell::find_window(app, label);
        if (!window) continue;
        Status refreshed = shell::with_native_window<Ok>(
            *window, [&](platform::NativeWindow& native) { return record_window_state(native, state, kept); });
        if (!refreshed) return refreshed;
    }
    Result<std::string> folder = shell::get_app_config_folder(app);
    if (!folder) return folder.error();
    if (Status created = create_folder_tree(*folder); !created) return created;
    // Written beside the file and renamed over it, so that a crash or a full disk during the
    // write leaves the earlier file whole rather than a torn one that the next start refuses.
    return replace_file_atomically(*path, write_window_states(*table));
}

std::unique_ptr<shell::Service> new_window_state_service(WindowStateOptions options) {
    return std::make_unique<WindowStateKeeper>(options);
}

const WindowStateOptions* window_state_options(const shell::Service& service) {
    auto* keeper = dynamic_cast<const WindowStateKeeper*>(&service);
    return keeper ? &keeper->options() : nullptr;
}

}  // namespace velko::services
