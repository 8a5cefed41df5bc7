#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <utility>
#include <vector>

#include "base/png.h"
#include "base/result.h"

// The interface between the program and the desktop: windows that each hold one web view,
// monitors, the event loop and the per-user folders. The GTK/WebKitGTK backend implements it for
// the real desktop; tests/support has a recording implementation.
//
// Threads: every member of Platform and NativeWindow is called on the main thread (the thread
// that runs run_event_loop), except Platform::post, Platform::is_main_thread and
// Platform::show_notification, which any thread may call, and the page bridge's SchemeResponder
// and ScriptEvaluator, which any thread may call. Every callback a backend makes runs on the main
// thread.
namespace velko::platform {

struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct PhysicalSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalRect {
    PhysicalPosition position;
    PhysicalSize size;
    bool operator==(const PhysicalRect&) const = default;
};

// A monitor's whole area and its work area (less panels and docks), both in physical pixels,
// and its scale factor (physical pixels per logical pixel).
struct Monitor {
    std::string name;
    PhysicalRect geometry;
    PhysicalRect work_area;
    double scale_factor = 1.0;
    bool operator==(const Monitor&) const = default;
};

// An RGBA image: four bytes a pixel, rows from the top.
using Image = RgbaImage;

enum class PageLoadStage { Started, Finished };
enum class NavigationVerdict { Allow, Deny };
// Allow lets the web view open the pop-up in a window of its own; Deny opens nothing.
enum class NewWindowVerdict { Allow, Deny };
enum class DownloadVerdict { Allow, Deny };

// The events a window reports to its owner, on the main thread.
enum class WindowEventKind {
    Resized,         // inner size changed
    Moved,           // outer position changed
    CloseRequested,  // the user or the page asked to close; the owner decides
    Destroyed,       // the window is gone
    Focused,
    Unfocused,
    ScaleFactorChanged,
    // The window manager reported the window maximised or restored; is_maximized tells which.
    MaximizedChanged,
};

struct WindowEvent {
    WindowEventKind kind;
    // What the event reports, in physical pixels: Resized the new inner size, Moved the new
    // outer position (the frame's top-left corner). Zero for the other kinds.
    PhysicalSize size;
    PhysicalPosition position;
};

// ---- Page bridge: the web view's "ipc" scheme and its script message channel ----

// The scheme through which pages send requests to the program ("ipc://localhost/<command>"),
// registered as secure and CORS-enabled, and the name of the script message handler
// (window.webkit.messageHandlers.<name>).
inline constexpr const char* BRIDGE_SCHEME = "ipc";
inline constexpr const char* BRIDGE_MESSAGE_HANDLER = "ipc";

// A request a page made to the bridge scheme, as the web view hands it over.
struct SchemeRequest {
    std::string method;
    std::string uri;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    std::vector<uint8_t> body;
};

// The answer to a SchemeRequest. An empty content type sends none.
struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<uint8_t> body;
};

// Completes one scheme request. Any thread; the first call counts, later ones are ignored. A
// request whose responder is dropped uncalled is left to the web view.
using SchemeResponder = std::function<void(SchemeResponse)>;
// Evaluates a script in the web view that sent a request or message, without waiting for it.
// Any thread; nothing happens once the web view is gone.
using ScriptEvaluator = std::function<void(std::string script)>;

// What a web view hands to its owner for the page bridge (main thread).
struct BridgeHandlers {
    std::function<void(SchemeRequest, SchemeResponder, ScriptEvaluator)> on_scheme_request;
    // `page_url` is the web view's current address.
    std::function<void(std::string message, std::string page_url, ScriptEvaluator)> on_script_message;
};

// ---- end of the page bridge ----

// What a web view asks of its owner. Each member may be empty; an empty navigation, new-window
// or download handler allows, denies and allows respectively.
struct WebViewHandlers {
    // Navigations of the main frame only, with the address as the web view reports it; Deny
    // keeps the page as it was. The frames of the page and the pop-ups are never asked about.
    // The question comes at one of three points of a navigation:
    // - for an address the engine fetches (http and https, blob, the bridge's scheme, ...): just
    //   before the request for the document leaves, so that a refused one reaches no server;
    // - for a key navigation (WindowSpec::key_navigations): right after the key press in the
    //   main frame's own document that started it, before the engine takes the navigation, so
    //   that the page's loads go on;
    // - for an address that reaches no server (the page's "velko:" commands, mail and telephone
    //   addresses): when the engine finds that it cannot show it.
    std::function<NavigationVerdict(const std::string& url)> on_navigation;
    // Requests for a new window (window.open, target _blank, ...).
    std::function<NewWindowVerdict(const std::string& url)> on_new_window;
    // A download is about to start; `destination` holds the path the web view proposes and may
    // be changed.
    std::function<DownloadVerdict(const std::string& url, std::string& destination)> on_download;
    std::function<void(PageLoadStage stage, const std::string& url)> on_page_load;
    // A load of the main frame failed (no server reached, the connection refused, ...): the
    // HTML page to show in place of the engine's own error page, as a document of the failed
    // address (its origin); nothing keeps the engine's page. A load that was refused, stopped or
    // turned into a download is no failure here.
    std::function<std::optional<std::string>(const std::string& url)> on_load_failed;
    // The page bridge; empty members leave the scheme unanswered and messages dropped.
    BridgeHandlers bridge;
};

struct WindowSpec {
    std::string label;
    std::string title;
    std::string url;  // first page of the web view
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_inner_size;
    bool decorations = true;  // false: no system frame, still resizable from the edges
    std::vector<Image> icons;
    // Scripts run in the main frame at the start of every new document, before the page's own,
    // in this order.
    std::vector<std::string> page_scripts;
    // Addresses that the page scripts navigate to on a key press of the main frame's own
    // document (Ctrl held, neither Alt nor Meta), by the key's value. Such an address is put to
    // the navigation handler only right after that press, as soon as the navigation is asked
    // for and before the engine takes it, so the page's loads go on; a navigation to it that no
    // such press started (another frame's, a pop-up's) is ignored. Neither ever loads.
    std::map<std::string, std::string> key_navigations;
    // The web view's profile folder: website data and a persistent cookie store. Empty: the
    // engine's own default.
    std::string data_folder;
    // A PEM file whose certificates the web view trusts besides the system's. Empty: none.
    std::string extra_ca_file;
    WebViewHandlers handlers;
    std::function<void(const WindowEvent&)> on_event;
};

// A desktop notification (the freedesktop notifications protocol): who sends it, its two texts
// and its hints, e.g. "desktop-entry" or "sound-name" (texts) and "suppress-sound" (a flag).
struct NotificationHint {
    std::string name;
    std::variant<std::string, bool> value;
    bool operator==(const NotificationHint&) const = default;
};

struct DesktopNotification {
    std::string app_name;
    std::string summary;
    std::string body;
    std::vector<NotificationHint> hints;
    bool operator==(const DesktopNotification&) const = default;
};

// A native window with its web view. Created hidden; show() maps it.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;

    virtual void show() = 0;
    // Destroys the window now; a Destroyed event follows.
    virtual void destroy() = 0;

    virtual Result<PhysicalSize> inner_size() = 0;
    virtual Result<PhysicalSize> outer_size() = 0;
    virtual Result<PhysicalPosition> outer_position() = 0;
    virtual Status set_inner_size(PhysicalSize size) = 0;
    virtual Status set_outer_position(PhysicalPosition position) = 0;
    // The monitor that holds the window (the one with the largest share of it), or nothing.
    virtual Result<std::optional<Monitor>> current_monitor() = 0;

    virtual bool is_maximized() = 0;
    virtual bool is_minimized() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual void minimize() = 0;
    // Whether the user may resize the window, and maximise it.
    virtual bool is_resizable() = 0;
    virtual bool is_maximizable() = 0;
    // Asks the window to close as the desktop's close command does: a CloseRequested event
    // follows, and the owner decides.
    virtual void request_close() = 0;
    // Starts a move of the window by the window manager, following the pointer until the left
    // button is let go; nothing when the button is already up.
    virtual Status start_dragging() = 0;
    // The window's icon in every size it comes in, largest or smallest first as the caller likes.
    virtual void set_icons(const std::vector<Image>& icons) = 0;

    // Web view.
    // Loads `url` in the main frame, as a navigation of the page's own would.
    virtual void load_url(const std::string& url) = 0;
    virtual void evaluate_script(const std::string& script) = 0;
    // False when the level is refused (not a positive finite number); the zoom is then unchanged.
    virtual bool set_zoom(double level) = 0;
    virtual double zoom() = 0;
    virtual std::string url() = 0;
};

// ---- Message dialogs ----

enum class MessageKind { Information, Warning, Error };

// The identifiers a closed message dialog reports: the system's OK button, a dismissal (Esc, the
// close box) and the two buttons with labels of their own, the first of which is the default.
inline constexpr int DIALOG_ID_OK = 1;
inline constexpr int DIALOG_ID_CANCEL = 2;
inline constexpr int DIALOG_ID_FIRST_LABEL = 1000;
inline constexpr int DIALOG_ID_SECOND_LABEL = 1001;

// A top-level message dialog owned by no window: a title, a text and either the system's OK
// button (no labels) or two buttons with the given labels, in that order.
struct MessageDialogSpec {
    std::string title;
    std::string text;
    MessageKind kind = MessageKind::Information;
    std::optional<std::pair<std::string, std::string>> labels;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Connects to the desktop (the display). An error says why, e.g. that no display was found.
    virtual Status init() = 0;

    // Runs the event loop on the calling thread, which becomes the main thread, until
    // quit_event_loop; returns its exit code. `on_first_event` runs once at the loop's start.
    virtual int run_event_loop(std::function<void()> on_first_event) = 0;
    virtual void quit_event_loop(int exit_code) = 0;

    // Queues `task` to run on the main thread. Any thread. False when the loop no longer runs.
    virtual bool post(std::function<void()> task) = 0;
    // Runs `task` on the main thread once `delay` has passed (main thread; dropped when the
    // loop ends first).
    virtual void run_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    virtual bool is_main_thread() = 0;
    // `handler` runs on the main thread each time the desktop reports a change of the network
    // (an interface or a route came or went), with whether the network can now be reached. One
    // handler; a later one replaces it.
    virtual void set_network_handler(std::function<void(bool available)> handler) = 0;

    virtual Result<std::unique_ptr<NativeWindow>> create_window(WindowSpec window_spec) = 0;
    virtual std::vector<Monitor> monitors() = 0;

    // The per-user folders: $XDG_CONFIG_HOME and $XDG_DATA_HOME with their defaults, or nothing
    // when they cannot be determined.
    virtual std::optional<std::string> user_config_dir() = 0;
    virtual std::optional<std::string> user_data_dir() = 0;

    // Hands the notification to the desktop's notification daemon and waits until it took it or
    // refused it. Any thread; calls may overlap.
    virtual Status show_notification(const DesktopNotification& notification) = 0;
    // Shows the dialog and returns at once, without waiting for it; it blocks no window and
    // several may be open. When the user closes it, `on_closed` runs once on the main thread
    // with the identifier of the button (DIALOG_ID_*); a dialog that cannot be shown reports
    // DIALOG_ID_CANCEL.
    virtual void show_message_dialog(MessageDialogSpec dialog, std::function<void(int id)> on_closed) = 0;

    // Process control, the same on every desktop: the path the running executable had when the
    // process started (resolved then, so that once an upgrade has replaced the file it names the
    // new one), and starting a program detached with `args` as its whole argument vector (args[0]
    // included). The program is found as execvp finds it (a name without "/" is looked up on
    // PATH) and a text file that the kernel cannot execute is run by /bin/sh as a script (a binary
    // one, with a NUL byte in its first 80 bytes, fails to start); the error when it cannot start.
    virtual std::string current_executable();
    virtual Status spawn_detached(const std::string& program, const std::vector<std::string>& args);

    // Page bridge: answers bridge-scheme requests that no described web view claims (a pop-up,
    // or a view already cut off from its owner). Main thread; the default answers nothing.
    virtual void set_unclaimed_scheme_handler(std::function<void(SchemeRequest, SchemeResponder)> handler);
    // Hands `uri` to the desktop's default program for its scheme (the browser, the mail
    // program) and returns once the desktop has taken it; an error when no program is registered
    // for the scheme or the launch fails.
    virtual Status open_with_default_program(const std::string& uri) = 0;
};

// Files and folders that this process made for its own use alone (a socket and its folder),
// removed by remove_process_files() in the reverse order of their registration: a file is
// unlinked, a folder removed when empty. The process ends through _exit on its every road, which
// runs no exit handler, so its road out calls remove_process_files() itself; a normal exit runs
// it too. Any thread.
void remove_at_process_end(std::string path);
void remove_process_files();

// The path this process's executable had when the process was loaded (read before main, as
// Platform::current_executable tells); empty when the system did not say. Any thread.
const std::string& executable_at_start();

// The desktop's own implementation (GTK 3 and WebKitGTK 4.1).
std::unique_ptr<Platform> make_desktop_platform();

}  // namespace velko::platform
