#include "window/main_window.h"

#include <algorithm>

#include "base/files.h"
#include "base/panic.h"
#include "base/semver.h"
#include "base/text.h"
#include "base/threads.h"
#include "embedded/window_scripts.h"
#include "update_flow/update_loop.h"
#include "update_flow/update_state.h"
#include "update_flow/update_status.h"
#include "window/load_retry.h"
#include "window/navigation.h"
#include "window/zoom_level.h"

namespace velko::window {

using shell::ApplicationHandle;

std::string desktop_version_script(const std::string& version_text) {
    return "window.velkoDesktop=" + quote_text(version_text);
}

void start_detached_update_thread(const ApplicationHandle& app) {
    ApplicationHandle handle = shell::clone_app_handle(app);
    Result<Thread> thread = start_thread("", UPDATE_THREAD_STACK_SIZE,
                                         [handle] { update_flow::update_check_loop(handle); });
    if (!thread) panic("failed to spawn thread: " + thread.error().message);
    thread->detach();
}

namespace {

// The keys of ZOOM_KEYS_SCRIPT and the private addresses it navigates to for them.
constexpr std::pair<const char*, const char*> ZOOM_KEY_ADDRESSES[] = {
    {"=", "velko:zoom-in"}, {"+", "velko:zoom-in"}, {"-", "velko:zoom-out"}, {"0", "velko:zoom-reset"}};

// The handlers keep the retry and no share of the program: the shell lends them the program
// for each call.
shell::WindowDescription describe_main_window(const ApplicationHandle& app, Url sign_in,
                                              const std::shared_ptr<LoadRetry>& retry) {
    shell::WindowDescription d = shell::new_window_description(app, MAIN_WINDOW_LABEL, std::move(sign_in));
    shell::set_window_title(d, MAIN_WINDOW_TITLE);
    shell::set_initial_size(d, MAIN_WINDOW_SIZE);
    shell::set_minimum_size(d, MAIN_WINDOW_MIN_SIZE);
    shell::add_page_script(d, desktop_version_script(format_version(app.package_info().version)));
    shell::add_page_script(d, std::string(scripts::LINK_CLICK_JS));
    shell::set_page_load_handler(d, [retry](shell::Window& window, const shell::PageLoadPayload& payload) {
        if (payload.stage == platform::PageLoadStage::Finished) retry->on_page_loaded();
        update_flow::handle_page_load(window.app(), window, payload);
    });
    shell::set_load_failure_handler(d, [retry](shell::Window& window, const Url& url) {
        return retry->on_load_failed(window, url);
    });
    shell::set_navigation_handler(d, handle_navigation);
    shell::set_download_handler(d, handle_download);
    shell::set_new_window_handler(d, handle_new_window);
    shell::add_page_script(d, std::string(scripts::ZOOM_KEYS_JS));
    // Only these presses in the page's own document zoom, never a navigation that another frame
    // or the pop-up starts.
    for (const auto& [key, address] : ZOOM_KEY_ADDRESSES) shell::add_key_navigation(d, key, address);
    shell::set_system_frame(d, false);
    shell::add_page_script(d, std::string(scripts::CAPTION_BAR_JS));
    return d;
}

}  // namespace

Status fit_into_work_area(const shell::Window& window) {
    Result<std::optional<platform::Monitor>> monitor = shell::get_window_monitor(window);
    if (!monitor) return monitor.error();
    if (!monitor->has_value()) return Ok{};
    Result<platform::PhysicalSize> outer = shell::get_outer_window_size(window);
    if (!outer) return outer.error();
    const platform::PhysicalSize& area = (*monitor)->work_area.size;
    if (outer->width <= area.width && outer->height <= area.height) return Ok{};
    platform::PhysicalSize fitted{std::min(area.width, outer->width), std::min(area.height, outer->height)};
    if (Status resized = shell::set_window_size(window, fitted); !resized) return resized;
    return shell::center_window(window);
}

Status setup_main_window(const ApplicationHandle& app, const UpdateThreadStart& start_update_thread) {
    app.register_state<update_flow::Ready>();
    app.register_state<update_flow::Staged>();
    // Both states exist before the update thread's first check looks for them.
    start_update_thread(app);

    Result<std::string> folder = shell::get_app_config_folder(app);
    if (!folder) return folder.error();
    app.register_state<ZoomLevel>(read_zoom_level(*folder));
    // A run that ended in the middle of writing the zoom file leaves its new file beside it.
    remove_replacement_leftovers(join_path(*folder, ZOOM_FILE_NAME));

    const std::optional<Url>& sign_in = app.context().config.program.sign_in_url;
    if (!sign_in) return make_error("the configuration has no sign-in address for window \"main\"");
    auto retry = std::make_shared<LoadRetry>(shell::AppRef(app));
    Result<shell::Window> window = shell::create_window(describe_main_window(app, *sign_in, retry));
    if (!window) return window.error();
    app.platform().set_network_handler([weak = std::weak_ptr<LoadRetry>(retry)](bool available) {
        if (auto alive = weak.lock()) alive->on_network_changed(available);
    });

    // The saved level goes to the web view unchecked; a level it refuses is not an error here.
    double level = *app.get_state<ZoomLevel>().level.lock();
    if (Status zoomed = shell::set_page_zoom(*window, level); !zoomed) return zoomed;

    return fit_into_work_area(*window);
}

shell::SetupHandler main_window_setup(UpdateThreadStart start_update_thread) {
    return [start = std::move(start_update_thread)](const ApplicationHandle& app) {
        return setup_main_window(app, start);
    };
}

}  // namespace velko::window
