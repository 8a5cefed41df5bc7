#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "platform/platform.h"
#include "services/window_state_file.h"

// What the window-state keeper does with one window and its record, apart from locks and the
// file: restoring a record, recording a window that had none, and keeping the record up to date
// from the window's events. `kept` holds the kept-properties flags (services.h); a property not
// kept is neither restored nor recorded.
namespace velko::services {

// True when a corner of the record's rectangle, (x, y), (x + width, y), (x, y + height) or
// (x + width, y + height), lies inside `monitor`: left and top edges inside, right and bottom
// edges outside. Computed in 64 bits, so that no rectangle from the file overflows.
bool window_meets_monitor(const SavedWindowState& state, const platform::PhysicalRect& monitor);

// Puts the record on the window, in this order: the position, when a monitor's whole rectangle
// holds a corner (for a maximised record the position before the latest move, which is where the
// window was before it was maximised); the inner size; then maximising. The first step that fails
// ends it with that step's error, the earlier steps staying done.
Status apply_saved_window_state(platform::NativeWindow& window, const SavedWindowState& state,
                                const std::vector<platform::Monitor>& monitors, uint32_t kept);

// A record of the window as it is now, for a window that has none to restore.
Result<SavedWindowState> current_window_state(platform::NativeWindow& window, uint32_t kept);

// Refreshes the record from the live window: the maximised state always, size and position only
// while the window is neither maximised nor minimised, so that they stay its normal ones; a
// zero size is never taken.
Status record_window_state(platform::NativeWindow& window, SavedWindowState& state, uint32_t kept);

// The window reported a new inner size, or a new outer position. A resize of a minimised or
// maximised window is not the window's normal size, and a move of a minimised one not its place;
// a maximised window's move is kept, since the position before it is the one to restore. A move
// to the place the record already holds changes nothing.
void record_resize(SavedWindowState& state, platform::PhysicalSize size, bool minimized, bool maximized,
                   uint32_t kept);
void record_move(SavedWindowState& state, platform::PhysicalPosition position, bool minimized, uint32_t kept);

}  // namespace velko::services
