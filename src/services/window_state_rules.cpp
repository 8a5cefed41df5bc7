#include "services/window_state_rules.h"

#include <algorithm>
#include <array>
#include <limits>

#include "services/services.h"

namespace velko::services {

namespace {

using platform::PhysicalPosition;
using platform::PhysicalSize;

bool keeps(uint32_t kept, WindowStateFlags flag) { return (kept & flag) != 0; }

uint32_t length_of(int32_t length) { return static_cast<uint32_t>(std::max<int32_t>(0, length)); }

Result<int32_t> platform_length(uint32_t length) {
    if (length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        return make_error("the saved size is larger than a window can be");
    }
    return static_cast<int32_t>(length);
}

bool meets_any_monitor(const SavedWindowState& state, const std::vector<platform::Monitor>& monitors) {
    return std::any_of(monitors.begin(), monitors.end(),
                       [&](const platform::Monitor& m) { return window_meets_monitor(state, m.geometry); });
}

}  // namespace

bool window_meets_monitor(const SavedWindowState& state, const platform::PhysicalRect& monitor) {
    const int64_t left = monitor.position.x;
    const int64_t top = monitor.position.y;
    const int64_t right = left + monitor.size.width;
    const int64_t bottom = top + monitor.size.height;
    const int64_t x = state.x;
    const int64_t y = state.y;
    const std::array<std::array<int64_t, 2>, 4> corners = {
        {{x, y}, {x + state.width, y}, {x, y + state.height}, {x + state.width, y + state.height}}};
    return std::any_of(corners.begin(), corners.end(), [&](const std::array<int64_t, 2>& c) {
        return left <= c[0] && c[0] < right && top <= c[1] && c[1] < bottom;
    });
}

Status apply_saved_window_state(platform::NativeWindow& window, const SavedWindowState& state,
                                const std::vector<platform::Monitor>& monitors, uint32_t kept) {
    if (keeps(kept, KEEP_POSITION) && meets_any_monitor(state, monitors)) {
        PhysicalPosition target = state.maximized ? PhysicalPosition{state.prev_x, state.prev_y}
                                                  : PhysicalPosition{state.x, state.y};
        if (Status moved = window.set_outer_position(target); !moved) return moved;
    }
    if (keeps(kept, KEEP_SIZE)) {
        Result<int32_t> width = platform_length(state.width);
        if (!width) return width.error();
        Result<int32_t> height = platform_length(state.height);
        if (!height) return height.error();
        if (Status resized = window.set_inner_size({*width, *height}); !resized) return resized;
    }
    if (keeps(kept, KEEP_MAXIMIZED) && state.maximized) window.maximize();
    return Ok{};
}

namespace {

// The window's outer position into `state`.
Status take_position(platform::NativeWindow& window, SavedWindowState& state) {
    Result<PhysicalPosition> position = window.outer_position();
    if (!position) return position.error();
    state.x = position->x;
    state.y = position->y;
    return Ok{};
}

}  // namespace

Result<SavedWindowState> current_window_state(platform::NativeWindow& window, uint32_t kept) {
    SavedWindowState state;
    if (keeps(kept, KEEP_SIZE)) {
        Result<PhysicalSize> size = window.inner_size();
        if (!size) return size.error();
        state.width = length_of(size->width);
        state.height = length_of(size->height);
    }
    if (keeps(kept, KEEP_POSITION)) {
        if (Status taken = take_position(window, state); !taken) return taken.error();
    }
    if (keeps(kept, KEEP_MAXIMIZED)) state.maximized = window.is_maximized();
    return state;
}

Status record_window_state(platform::NativeWindow& window, SavedWindowState& state, uint32_t kept) {
    const bool maximized = window.is_maximized();
    const bool minimized = window.is_minimized();
    if (keeps(kept, KEEP_MAXIMIZED)) state.maximized = maximized;
    if (maximized || minimized) return Ok{};
    if (keeps(kept, KEEP_SIZE)) {
        Result<PhysicalSize> size = window.inner_size();
        if (!size) return size.error();
        if (size->width > 0 && size->height > 0) {
            state.width = length_of(size->width);
            state.height = length_of(size->height);
        }
    }
    if (keeps(kept, KEEP_POSITION)) return take_position(window, state);
    return Ok{};
}

void record_resize(SavedWindowState& state, PhysicalSize size, bool minimized, bool maximized, uint32_t kept) {
    if (!keeps(kept, KEEP_SIZE) || minimized || maximized) return;
    state.width = length_of(size.width);
    state.height = length_of(size.height);
}

void record_move(SavedWindowState& state, PhysicalPosition position, bool minimized, uint32_t kept) {
    if (!keeps(kept, KEEP_POSITION) || minimized) return;
    // A report of the place the record already holds is no move, and must not lose the
    // position before the latest real one: the desktop reports a restored window's place again
    // once it is shown.
    if (position.x == state.x && position.y == state.y) return;
    state.prev_x = state.x;
    state.prev_y = state.y;
    state.x = position.x;
    state.y = position.y;
}

}  // namespace velko::services
