#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"

// The window-state file, ".window-state.json": one JSON object from window label to the record
// of that window, written with two-space indentation. Sizes are the inner area's, positions the
// whole window's top-left corner, all in physical pixels of the virtual screen.
namespace velko::services {

inline constexpr std::string_view WINDOW_STATE_FILE_NAME = ".window-state.json";

struct SavedWindowState {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
    // Where the window was before its latest move: a maximised window's own position is the
    // work area's corner, so this is where it goes back to.
    int32_t prev_x = 0;
    int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;
    bool operator==(const SavedWindowState&) const = default;
};

// A record equal to the default one counts as no record at all.
inline bool is_default_record(const SavedWindowState& state) { return state == SavedWindowState{}; }

// Records by window label.
using WindowStates = std::map<std::string, SavedWindowState>;

// Reads the file's text. The whole file is refused, with the reason, for anything but one object
// of records (white space around it allowed): trailing text, a record that lacks a member or
// repeats one, a value of the wrong type or out of its member's range (fractions included).
// Members of a record with other names are skipped.
Result<WindowStates> read_window_states(std::string_view text);

// The file's text: each record's ten members in a fixed order, no line end after the final
// brace, "{}" for no records.
std::string write_window_states(const WindowStates& states);

}  // namespace velko::services
