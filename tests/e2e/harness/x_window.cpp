/*
 * Drives and inspects X windows by running xdotool, xwininfo, xprop and wmctrl under a session's
 * environment and parsing their text. Finding a window polls xdotool's search every 50 ms until an
 * id outside a `known` list turns up. The XWindow that results keeps that id and environment for
 * every later query or input. Queries return the tool's output parsed by parse_xwininfo or
 * parse_xprop_numbers, while actions return only whether the command succeeded. wait_for_place and
 * place_now wrap geometry() for tests that want plain values.
 */
#include "x_window.h"

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/child_process.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

namespace velko::e2e {
namespace {

// With no newline, find gives npos and the whole text comes back.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The ids of the visible windows whose `what` ("--name", "--class") matches `pattern`, now.
std::vector<std::string> ids_matching(const char* what, const std::string& pattern, const std::vector<std::string>& env) {
    std::vector<std::string> ids;
    auto found = test::run_command({"xdotool", "search", "--onlyvisible", what, pattern}, env);
    // Any failure of the command reads as no windows, so the pollers simply try again.
    if (!found) return ids;
    std::istringstream lines(*found);
    for (std::string line; std::getline(lines, line);) {
        // Empty lines are skipped, so an empty id is never returned.
        if (!line.empty()) ids.push_back(line);
    }
    return ids;
}

Result<int> field_after(const std::string& text, const std::string& label) {
    // Only the first occurrence of `label` is read, and `>>` skips the spaces after it, so "Width:
    // 800" gives 800.
    std::size_t at = text.find(label);
    if (at == std::string::npos) return make_error("xwininfo printed no \"" + label + "\"");
    std::istringstream in(text.substr(at + label.size()));
    int value = 0;
    if (!(in >> value)) return make_error("xwininfo printed no number after \"" + label + "\"");
    return value;
}

std::vector<std::string> ids_by_title(const std::string& title, const std::vector<std::string>& env) {
    // The title is used as a regular expression anchored at both ends, so a title that merely
    // contains it does not match.
    return ids_matching("--name", "^" + title + "$", env);
}

// Waits up to `limit` for an id among `ids()` that is not among `known`.
std::optional<std::string> new_id(const std::function<std::vector<std::string>()>& ids,
                                  const std::vector<std::string>& known, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The do-while queries at least once, so a zero limit still finds a window that is already
    // there.
    do {
        for (const std::string& id : ids()) {
            // The first id in xdotool's output order that is not in `known` wins.
            if (std::find(known.begin(), known.end(), id) == known.end()) return id;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

}  // namespace

std::vector<std::string> XWindow::ids_by_class(const std::string& class_name, const std::vector<std::string>& env) {
    return ids_matching("--class", "^" + class_name + "$", env);
}

Result<XWindow> XWindow::find_new_by_class(const std::string& class_name, const std::vector<std::string>& known,
                                           std::vector<std::string> env, std::chrono::milliseconds limit) {
    // The lambda borrows `env`, which is moved into the window only after new_id has returned.
    auto found = new_id([&] { return ids_by_class(class_name, env); }, known, limit);
    if (!found) return make_error("no new visible window of the class \"" + class_name + "\"");
    return XWindow(*found, std::move(env));
}

Result<XWindow> XWindow::find_by_title(const std::string& title, std::vector<std::string> env,
                                       std::chrono::milliseconds limit) {
    // With an empty `known` list, any matching window counts as new.
    return find_new_by_title(title, {}, std::move(env), limit);
}

Result<XWindow> XWindow::find_new_by_title(const std::string& title, const std::vector<std::string>& known,
                                           std::vector<std::string> env, std::chrono::milliseconds limit) {
    auto found = new_id([&] { return ids_by_title(title, env); }, known, limit);
    if (!found) return make_error("no new visible window titled \"" + title + "\"");
    return XWindow(*found, std::move(env));
}

Result<std::string> XWindow::title() const {
    auto name = test::run_command({"xdotool", "getwindowname", m_id}, m_env);
    if (!name) return name.error();
    // Only the first line is kept, which drops the newline that ends the output.
    return first_line(*name);
}

Result<long> XWindow::owner_pid() const {
    auto pid = test::run_command({"xdotool", "getwindowpid", m_id}, m_env);
    if (!pid) return pid.error();
    char* end = nullptr;
    long value = std::strtol(pid->c_str(), &end, 10);
    // The call fails only on output that does not start with digits; any text after the number is
    // ignored.
    if (end == pid->c_str()) return make_error("xdotool printed no process id: " + *pid);
    return value;
}

Result<WindowGeometry> XWindow::geometry() const {
    auto text = test::run_command({"xwininfo", "-id", m_id}, m_env);
    if (!text) return text.error();
    return parse_xwininfo(*text);
}

Result<std::vector<long>> XWindow::cardinals(const std::string& property) const {
    auto text = test::run_command({"xprop", "-id", m_id, property}, m_env);
    if (!text) return text.error();
    return parse_xprop_numbers(*text);
}

Result<std::string> XWindow::normal_hints() const {
    return test::run_command({"xprop", "-id", m_id, "WM_NORMAL_HINTS"}, m_env);
}

Result<std::vector<long>> XWindow::icons() const {
    // Every number of the property on one line, as decimal numbers.
    auto text = test::run_command({"xprop", "-id", m_id, "-f", "_NET_WM_ICON", "32c", " = $0+", "_NET_WM_ICON"}, m_env);
    if (!text) return text.error();
    return parse_xprop_numbers(*text);
}

Status XWindow::press_keys(const std::string& keys) const {
    // --sync waits until the window is active before the keys go out, and --clearmodifiers lifts
    // any modifiers held at that moment while the keys are typed.
    auto done = test::run_command({"xdotool", "windowactivate", "--sync", m_id, "key", "--clearmodifiers", keys}, m_env);
    if (!done) return done.error();
    return Ok{};
}

Status XWindow::hold_keys(const std::string& keys, std::chrono::milliseconds how_long) const {
    auto down = test::run_command({"xdotool", "windowactivate", "--sync", m_id, "keydown", keys}, m_env);
    if (!down) return down.error();
    std::this_thread::sleep_for(how_long);
    // The keyup names no window, so it goes to wherever the focus is by then.
    auto up = test::run_command({"xdotool", "keyup", keys}, m_env);
    if (!up) return up.error();
    return Ok{};
}

Status XWindow::click(int x, int y, int count) const {
    // x and y are relative to the window. Button 1 is the left button, and `count` clicks are sent
    // 80 ms apart, so a count of 2 makes a double click.
    auto done = test::run_command({"xdotool", "windowactivate", "--sync", m_id, "mousemove", "--window", m_id,
                             std::to_string(x), std::to_string(y), "click", "--repeat",
                             std::to_string(count), "--delay", "80", "1"},
                            m_env);
    if (!done) return done.error();
    return Ok{};
}

Status XWindow::press_at(int x, int y, int button) const {
    // The button is only pressed here; it stays down until release() is called, with pointer_to()
    // moving the pointer in between.
    auto done = test::run_command({"xdotool", "windowactivate", "--sync", m_id, "mousemove", "--window", m_id,
                                   std::to_string(x), std::to_string(y), "mousedown", std::to_string(button)},
                                  m_env);
    if (!done) return done.error();
    return Ok{};
}

Status XWindow::pointer_to(int screen_x, int screen_y) const {
    // The position is in screen coordinates, and the window's id is not used at all.
    auto done = test::run_command({"xdotool", "mousemove", "--sync", std::to_string(screen_x),
                                   std::to_string(screen_y)},
                                  m_env);
    if (!done) return done.error();
    return Ok{};
}

Status XWindow::release(int button) const {
    auto done = test::run_command({"xdotool", "mouseup", std::to_string(button)}, m_env);
    if (!done) return done.error();
    return Ok{};
}

Status XWindow::resize(int width, int height) const {
    auto done = test::run_command({"xdotool", "windowsize", m_id, std::to_string(width),
                             std::to_string(height)},
                            m_env, std::chrono::seconds(5));
    if (!done) return done.error();
    return Ok{};
}

Status XWindow::activate() const {
    auto done = test::run_command({"xdotool", "windowactivate", "--sync", m_id}, m_env);
    if (!done) return done.error();
    return Ok{};
}

Status XWindow::move(int x, int y) const {
    auto done = test::run_command({"xdotool", "windowmove", m_id, std::to_string(x), std::to_string(y)}, m_env,
                            std::chrono::seconds(5));
    if (!done) return done.error();
    return Ok{};
}

Status XWindow::set_maximized(bool maximized) const {
    // -i makes wmctrl read the id as a number, and both maximised states are added or removed in
    // one request.
    auto done = test::run_command({"wmctrl", "-i", "-r", m_id, "-b",
                             std::string(maximized ? "add" : "remove") + ",maximized_vert,maximized_horz"},
                            m_env);
    if (!done) return done.error();
    return Ok{};
}

Result<bool> XWindow::is_maximized() const {
    auto text = test::run_command({"xprop", "-id", m_id, "_NET_WM_STATE"}, m_env);
    if (!text) return text.error();
    // A window maximised only one way counts as not maximised.
    return text->find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
           text->find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}

Result<bool> XWindow::is_minimized() const {
    auto text = test::run_command({"xprop", "-id", m_id, "_NET_WM_STATE", "WM_STATE"}, m_env);
    if (!text) return text.error();
    // Either the _NET_WM_STATE hidden state or the WM_STATE iconic state is enough.
    return text->find("_NET_WM_STATE_HIDDEN") != std::string::npos ||
           text->find("window state: Iconic") != std::string::npos;
}

Status XWindow::close_through_window_manager() const {
    auto done = test::run_command({"wmctrl", "-i", "-c", m_id}, m_env);
    if (!done) return done.error();
    return Ok{};
}

Status XWindow::wait_until_gone(std::chrono::milliseconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        // xwininfo fails once the window has been destroyed.
        if (!test::run_command({"xwininfo", "-id", m_id}, m_env)) return Ok{};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return make_error("window " + m_id + " is still there");
}

WindowGeometry wait_for_place(const XWindow& window, const std::function<bool(const WindowGeometry&)>& done,
                              std::chrono::milliseconds limit) {
    WindowGeometry last;
    // `last` is updated on every successful read, so a timeout still returns the most recent
    // geometry; `done` only sees freshly read values.
    test::eventually([&] {
        auto now = window.geometry();
        if (now) last = *now;
        return now && done(last);
    }, limit);
    return last;
}

WindowGeometry place_now(const XWindow& window) {
    auto geometry = window.geometry();
    // EXPECT_TRUE records the failure without stopping the test, which then goes on with an
    // all-zero geometry.
    EXPECT_TRUE(geometry) << geometry.error().message;
    return geometry ? *geometry : WindowGeometry{};
}

Result<WindowGeometry> parse_xwininfo(const std::string& text) {
    auto x = field_after(text, "Absolute upper-left X:");
    auto y = field_after(text, "Absolute upper-left Y:");
    auto width = field_after(text, "Width:");
    auto height = field_after(text, "Height:");
    // All four fields are looked up first, and the first missing one, in the order x, y, width,
    // height, gives the error.
    for (const Result<int>* part : {&x, &y, &width, &height}) {
        if (!*part) return part->error();
    }
    return WindowGeometry{*x, *y, *width, *height};
}

Result<std::vector<long>> parse_xprop_numbers(const std::string& text) {
    std::size_t equals = text.find(" = ");
    // Without " = ", xprop printed no value for the property, and the error quotes the first line
    // of its output.
    if (equals == std::string::npos) return make_error("no such property: " + first_line(text));
    std::vector<long> numbers;
    // Only the rest of the first line is split at commas, so "_NET_FRAME_EXTENTS(CARDINAL) = 0, 0,
    // 23, 4" gives the items "0", " 0", " 23" and " 4", and from them [0, 0, 23, 4].
    std::istringstream in(first_line(text.substr(equals + 3)));
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        // Base 0 accepts both decimal and 0x-prefixed hex values, and strtol skips the leading
        // space that each item after the first carries.
        long value = std::strtol(item.c_str(), &end, 0);
        // A character left after the number, or no number at all, rejects the whole output.
        if (end == item.c_str() || *end != '\0') {
            return make_error("not a number in xprop's output: " + item);
        }
        numbers.push_back(value);
    }
    return numbers;
}

}  // namespace velko::e2e
