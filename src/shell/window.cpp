#include "shell/window.h"

#include "base/panic.h"
#include "shell/page_bridge.h"

namespace velko::shell {

WindowDescription new_window_description(const ApplicationHandle& app, std::string label, Url url) {
    return WindowDescription{.app = app, .label = std::move(label), .url = std::move(url)};
}

void set_window_title(WindowDescription& d, std::string title) { d.title = std::move(title); }
void set_initial_size(WindowDescription& d, platform::LogicalSize size) { d.inner_size = size; }
void set_minimum_size(WindowDescription& d, platform::LogicalSize size) { d.min_inner_size = size; }
void set_system_frame(WindowDescription& d, bool frame) { d.system_frame = frame; }
void add_page_script(WindowDescription& d, std::string script) { d.page_scripts.push_back(std::move(script)); }
void add_key_navigation(WindowDescription& d, std::string key, std::string address) {
    d.key_navigations[std::move(key)] = std::move(address);
}
void set_page_load_handler(WindowDescription& d, PageLoadHandler h) { d.on_page_load = std::move(h); }
void set_load_failure_handler(WindowDescription& d, LoadFailureHandler h) { d.on_load_failed = std::move(h); }
void set_navigation_handler(WindowDescription& d, NavigationHandler h) { d.on_navigation = std::move(h); }
void set_download_handler(WindowDescription& d, DownloadHandler h) { d.on_download = std::move(h); }
void set_new_window_handler(WindowDescription& d, NewWindowHandler h) { d.on_new_window = std::move(h); }

std::shared_ptr<platform::NativeWindow> native_window_of(const Window& window) {
    AppCore& core = window.app().core();
    std::lock_guard lock(core.windows_mutex);
    auto it = core.windows.find(window.label());
    return it == core.windows.end() ? nullptr : it->second;
}

namespace {

void handle_window_event(const ApplicationHandle& app, const std::string& label,
                         const platform::WindowEvent& event) {
    AppCore& core = app.core();
    for (const WindowEventListener& listener : core.window_listeners) listener(app, label, event);
    for (const auto& service : core.services) service->on_window_event(app, label, event);

    if (event.kind == platform::WindowEventKind::CloseRequested) {
        // Nothing in this program keeps a window open once closing was asked for.
        if (auto native = native_window_of(Window(app, label))) native->destroy();
    } else if (event.kind == platform::WindowEventKind::Destroyed) {
        bool last = false;
        {
            std::lock_guard lock(core.windows_mutex);
            core.windows.erase(label);
            last = core.windows.empty();
        }
        // The program ends normally when its last window is gone.
        if (last && !core.cleaned_up) app.platform().quit_event_loop(0);
    }
}

platform::WebViewHandlers web_view_handlers(const WindowDescription& d) {
    platform::WebViewHandlers handlers;
    const AppRef program(d.app);
    handlers.on_navigation = [h = d.on_navigation, program](const std::string& text) {
        Result<Url> url = parse_url(text);
        if (!url || !h) return platform::NavigationVerdict::Allow;
        // Nobody is left to decide: nothing loads.
        std::optional<ApplicationHandle> app = program.lend();
        if (!app) return platform::NavigationVerdict::Deny;
        return h(*app, *url) ? platform::NavigationVerdict::Allow : platform::NavigationVerdict::Deny;
    };
    handlers.on_new_window = [h = d.on_new_window, program](const std::string& text) {
        Result<Url> url = parse_url(text);
        if (!url || !h) return platform::NewWindowVerdict::Deny;
        std::optional<ApplicationHandle> app = program.lend();
        if (!app) return platform::NewWindowVerdict::Deny;
        return h(*app, *url);
    };
    handlers.on_download = [h = d.on_download](const std::string& text, std::string& destination) {
        Result<Url> url = parse_url(text);
        if (!url) return platform::DownloadVerdict::Deny;
        if (!h) return platform::DownloadVerdict::Allow;
        return h(*url, destination) ? platform::DownloadVerdict::Allow : platform::DownloadVerdict::Deny;
    };
    handlers.on_page_load = [h = d.on_page_load, program, label = d.label](platform::PageLoadStage stage,
                                                                           const std::string& text) {
        Result<Url> url = parse_url(text);
        if (!url || !h) return;
        std::optional<ApplicationHandle> app = program.lend();
        if (!app) return;
        Window window(*app, label);
        h(window, PageLoadPayload{std::move(url).value(), stage});
    };
    handlers.on_load_failed = [h = d.on_load_failed, program,
                               label = d.label](const std::string& text) -> std::optional<std::string> {
        Result<Url> url = parse_url(text);
        if (!url || !h) return std::nullopt;
        std::optional<ApplicationHandle> app = program.lend();
        if (!app) return std::nullopt;
        Window window(*app, label);
        return h(window, *url);
    };
    return handlers;
}

platform::WindowSpec window_spec(const WindowDescription& d) {
    const ApplicationHandle& app = d.app;
    platform::WindowSpec window_spec;
    window_spec.label = d.label;
    window_spec.title = d.title;
    window_spec.url = d.url.href();
    window_spec.inner_size = d.inner_size;
    window_spec.min_inner_size = d.min_inner_size;
    window_spec.decorations = d.system_frame;
    window_spec.icons = window_icons(app);
    // The bridge's script runs first in every document, then the services' scripts, then the
    // window's own.
    window_spec.page_scripts.push_back(bridge_page_script(app.core().invoke_key, PageLabels{d.label, d.label}));
    for (const auto& service : app.core().services) {
        for (std::string& script : service->page_scripts()) window_spec.page_scripts.push_back(std::move(script));
    }
    for (const std::string& script : d.page_scripts) window_spec.page_scripts.push_back(script);
    window_spec.key_navigations = d.key_navigations;
    window_spec.data_folder = d.data_folder;
    if (window_spec.data_folder.empty()) {
        // Without a resolvable folder the engine keeps its own default profile.
        if (Result<std::string> folder = get_app_local_data_folder(app)) window_spec.data_folder = *folder;
    }
    window_spec.extra_ca_file = app.context().config.extra_ca_file;
    window_spec.handlers = web_view_handlers(d);
    window_spec.handlers.bridge = bridge_handlers(app, d.label);
    window_spec.on_event = [program = AppRef(app), label = d.label](const platform::WindowEvent& event) {
        if (std::optional<ApplicationHandle> lent = program.lend()) handle_window_event(*lent, label, event);
    };
    return window_spec;
}

}  // namespace

std::vector<platform::Image> window_icons(const ApplicationHandle& app) {
    std::vector<platform::Image> icons;
    if (app.context().default_window_icon) icons.push_back(*app.context().default_window_icon);
    return icons;
}

Result<Window> create_window(WindowDescription d) {
    ApplicationHandle app = d.app;
    AppCore& core = app.core();
    {
        std::lock_guard lock(core.windows_mutex);
        if (core.windows.count(d.label)) {
            return make_error("a window with the label \"" + d.label + "\" already exists");
        }
    }
    Result<std::unique_ptr<platform::NativeWindow>> native = app.platform().create_window(window_spec(d));
    if (!native) return native.error();
    std::shared_ptr<platform::NativeWindow> shared = std::move(native).value();
    {
        std::lock_guard lock(core.windows_mutex);
        core.windows[d.label] = shared;
    }
    Window window(app, d.label);
    for (const auto& service : core.services) service->on_window_created(app, window);
    shared->show();
    return window;
}

std::optional<Window> find_window(const ApplicationHandle& app, const std::string& label) {
    Window window(app, label);
    if (!native_window_of(window)) return std::nullopt;
    return window;
}

Status load_url(const Window& window, const Url& url) {
    return post_to_event_loop(window.app(), [window, address = url.href()] {
        if (auto native = native_window_of(window)) native->load_url(address);
    });
}

Status evaluate_script(const Window& window, std::string script) {
    return post_to_event_loop(window.app(), [window, script = std::move(script)] {
        if (auto native = native_window_of(window)) native->evaluate_script(script);
    });
}

Status set_page_zoom(const Window& window, double level) {
    return post_to_event_loop(window.app(), [window, level] {
        if (auto native = native_window_of(window)) native->set_zoom(level);
    });
}

Result<std::optional<platform::Monitor>> get_window_monitor(const Window& window) {
    return with_native_window<std::optional<platform::Monitor>>(
        window, [](platform::NativeWindow& w) { return w.current_monitor(); });
}

Result<platform::PhysicalSize> get_outer_window_size(const Window& window) {
    return with_native_window<platform::PhysicalSize>(window, [](platform::NativeWindow& w) { return w.outer_size(); });
}

Status set_window_size(const Window& window, platform::PhysicalSize inner_size) {
    return with_native_window<Ok>(window, [inner_size](platform::NativeWindow& w) { return w.set_inner_size(inner_size); });
}

Status center_window(const Window& window) {
    return with_native_window<Ok>(window, [](platform::NativeWindow& w) -> Status {
        Result<std::optional<platform::Monitor>> monitor = w.current_monitor();
        if (!monitor) return monitor.error();
        if (!monitor->has_value()) return make_error("the window is on no monitor");
        Result<platform::PhysicalSize> outer = w.outer_size();
        if (!outer) return outer.error();
        const platform::PhysicalRect& area = (*monitor)->work_area;
        return w.set_outer_position({area.position.x + (area.size.width - outer->width) / 2,
                                     area.position.y + (area.size.height - outer->height) / 2});
    });
}

}  // namespace velko::shell
