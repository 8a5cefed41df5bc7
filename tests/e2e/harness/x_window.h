#pragma once

#include "base/result.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace velko::e2e {

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Reads an X window the way a person's tools see it, through xdotool, xwininfo and xprop; each
// function takes the session's environment (DISPLAY) and a window id as xdotool prints it.
class XWindow {
public:
    // Waits up to `limit` for a visible window with exactly this title.
    static Result<XWindow> find_by_title(const std::string& title, std::vector<std::string> env,
                                         std::chrono::milliseconds limit);
    // Waits up to `limit` for a visible window with exactly this title whose id is not among
    // `known` (a dialog that shares its title with window "main", say).
    static Result<XWindow> find_new_by_title(const std::string& title, const std::vector<std::string>& known,
                                             std::vector<std::string> env, std::chrono::milliseconds limit);

    // Waits up to `limit` for a visible window of the program whose class (WM_CLASS) is
    // `class_name` and whose id is not among `known`: one with no title of its own, such as a menu.
    static Result<XWindow> find_new_by_class(const std::string& class_name, const std::vector<std::string>& known,
                                             std::vector<std::string> env, std::chrono::milliseconds limit);
    // The ids of the visible windows whose class is `class_name`, now.
    static std::vector<std::string> ids_by_class(const std::string& class_name, const std::vector<std::string>& env);

    const std::string& id() const { return m_id; }
    Result<std::string> title() const;
    // The process that owns the window, as its _NET_WM_PID says.
    Result<long> owner_pid() const;
    // The client area's position on the screen and its size (the window itself, without any
    // frame a window manager puts around it).
    Result<WindowGeometry> geometry() const;
    // The values of a CARDINAL or hint property as numbers, e.g. _NET_FRAME_EXTENTS.
    Result<std::vector<long>> cardinals(const std::string& property) const;
    // xprop's text for WM_NORMAL_HINTS ("program specified minimum size: 380 by 500", ...).
    Result<std::string> normal_hints() const;
    // The window's icon list (_NET_WM_ICON) as numbers: for each icon its width, its height, then
    // width times height pixels as ARGB, row by row.
    Result<std::vector<long>> icons() const;

    Status resize(int width, int height) const;

    // Real input through the X server (XTEST), to the window after it has been given the focus:
    // a key combination as xdotool names it ("ctrl+equal"), a key held down and let go, and
    // clicks of the left button at a point of the client area.
    Status press_keys(const std::string& keys) const;
    Status hold_keys(const std::string& keys, std::chrono::milliseconds how_long) const;
    Status click(int x, int y, int count = 1) const;
    // The parts of a drag: a button pressed at a point of the client area, the pointer moved to
    // a point of the screen (the window may move under it), the button let go.
    Status press_at(int x, int y, int button) const;
    Status pointer_to(int screen_x, int screen_y) const;
    Status release(int button) const;
    // Asks the window manager to activate the window, bringing it back when it is minimised.
    Status activate() const;
    // Moves the window's top-left corner to (x, y) on the screen.
    Status move(int x, int y) const;
    // Asks the window manager to maximise the window, or to give it back its normal size.
    Status set_maximized(bool maximized) const;
    // Whether the window manager has the window maximised both ways (_NET_WM_STATE).
    Result<bool> is_maximized() const;
    // Whether the window is minimised: hidden by the window manager (_NET_WM_STATE) or iconic
    // (WM_STATE).
    Result<bool> is_minimized() const;
    // Asks the window manager to close the window, as its close button would.
    Status close_through_window_manager() const;
    // Waits up to `limit` until the window no longer exists.
    Status wait_until_gone(std::chrono::milliseconds limit) const;

private:
    XWindow(std::string id, std::vector<std::string> env) : m_id(std::move(id)), m_env(std::move(env)) {}

    std::string m_id;
    std::vector<std::string> m_env;
};

// The window's place and size once `done` holds for them, or the last seen after `limit`
// (nothing seen: all zero).
WindowGeometry wait_for_place(const XWindow& window, const std::function<bool(const WindowGeometry&)>& done,
                              std::chrono::milliseconds limit);

// The window's place and size now; a window that cannot be asked fails the test and reads as
// all zero.
WindowGeometry place_now(const XWindow& window);

// Parses xwininfo's output.
Result<WindowGeometry> parse_xwininfo(const std::string& text);
// Parses "NAME(TYPE) = 1, 2, 3" as xprop prints it.
Result<std::vector<long>> parse_xprop_numbers(const std::string& text);

}  // namespace velko::e2e
