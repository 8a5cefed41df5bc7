#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/url.h"
#include "platform/platform.h"
#include "shell/app.h"

namespace velko::shell {

class Window;

struct PageLoadPayload {
    Url url;
    platform::PageLoadStage stage;
};

// The handlers a window description may carry. Each runs on the main thread. An address that
// does not parse never reaches them: such a navigation goes ahead, such a new-window request or
// download is refused. The window keeps no share of the program for them: each call is lent the
// program (directly or as the Window's), which lasts to the call's end even when the handler
// destroys its own window. Once the program is going away a navigation or new window is
// refused and the others are not called.
using NavigationHandler = std::function<bool(const ApplicationHandle& app, const Url& url)>;  // true: load it
using NewWindowHandler = std::function<platform::NewWindowVerdict(const ApplicationHandle& app, const Url& url)>;
using DownloadHandler = std::function<bool(const Url& url, std::string& destination)>;
using PageLoadHandler = std::function<void(Window& window, const PageLoadPayload& payload)>;
// A load of the main frame reached no server: the page to show in place of the web view's own
// error page, as a document of that address; nothing keeps the web view's page.
using LoadFailureHandler = std::function<std::optional<std::string>(Window& window, const Url& url)>;

// What create_window builds a window from. Made by new_window_description, completed with the
// set_* calls, none of which fails.
struct WindowDescription {
    ApplicationHandle app;
    std::string label;
    Url url;
    std::string title;
    platform::LogicalSize inner_size{800, 600};
    std::optional<platform::LogicalSize> min_inner_size;
    bool system_frame = true;
    std::vector<std::string> page_scripts;
    std::map<std::string, std::string> key_navigations;  // see platform::WindowSpec
    std::string data_folder;  // empty: the program's local data folder
    NavigationHandler on_navigation;
    NewWindowHandler on_new_window;
    DownloadHandler on_download;
    PageLoadHandler on_page_load;
    LoadFailureHandler on_load_failed;
};

WindowDescription new_window_description(const ApplicationHandle& app, std::string label, Url url);
void set_window_title(WindowDescription& d, std::string title);
void set_initial_size(WindowDescription& d, platform::LogicalSize size);
void set_minimum_size(WindowDescription& d, platform::LogicalSize size);
void set_system_frame(WindowDescription& d, bool frame);
void add_page_script(WindowDescription& d, std::string script);
void add_key_navigation(WindowDescription& d, std::string key, std::string address);
void set_page_load_handler(WindowDescription& d, PageLoadHandler handler);
void set_load_failure_handler(WindowDescription& d, LoadFailureHandler handler);
void set_navigation_handler(WindowDescription& d, NavigationHandler handler);
void set_download_handler(WindowDescription& d, DownloadHandler handler);
void set_new_window_handler(WindowDescription& d, NewWindowHandler handler);

// A window of the running program, found by its label. Cheap to copy; every operation reaches
// the native window on the main thread through post_to_event_loop, and fails once the window
// is gone. It holds a share of the program: threads and queued tasks keep one, never the
// window's own handlers.
class Window {
public:
    Window(ApplicationHandle app, std::string label) : m_app(std::move(app)), m_label(std::move(label)) {}
    const std::string& label() const { return m_label; }
    const ApplicationHandle& app() const { return m_app; }

private:
    ApplicationHandle m_app;
    std::string m_label;
};

// The icons every window of the program starts with, in each size there is.
std::vector<platform::Image> window_icons(const ApplicationHandle& app);

// Creates the window and its web view (main thread only). The services see it before it is
// shown (the window-state keeper restores its geometry then).
Result<Window> create_window(WindowDescription description);
std::optional<Window> find_window(const ApplicationHandle& app, const std::string& label);

// Loads `url` in the window's web view; does not wait for it.
Status load_url(const Window& window, const Url& url);
// Hands `script` to the window's web view for evaluation; does not wait for it.
Status evaluate_script(const Window& window, std::string script);
// Asks the web view to zoom; a level the web view refuses is not reported. An error only when
// the request cannot reach the event loop.
Status set_page_zoom(const Window& window, double level);
Result<std::optional<platform::Monitor>> get_window_monitor(const Window& window);
Result<platform::PhysicalSize> get_outer_window_size(const Window& window);
Status set_window_size(const Window& window, platform::PhysicalSize inner_size);
// Centres the window in its monitor's work area, keeping its size.
Status center_window(const Window& window);

// Runs `body` with the native window on the main thread and hands back its result; the error
// when the window is gone or the loop does not run. Waits when called from another thread.
template <typename T>
Result<T> with_native_window(const Window& window,
                             std::function<Result<T>(platform::NativeWindow&)> body);

}  // namespace velko::shell

#include "shell/window_inl.h"
