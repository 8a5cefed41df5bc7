#pragma once

#include <string_view>

#include "shell/app.h"

namespace velko::window {

inline constexpr double ZOOM_STEP = 0.1;
inline constexpr double ZOOM_MIN = 0.5;
inline constexpr double ZOOM_MAX = 2.0;

// The level after `action` ("in", "out" or "reset") from `level`; nothing for any other text.
std::optional<double> next_zoom_level(double level, std::string_view action);

// Carries out a zoom action on window "main" and keeps the new level in the zoom file. Failures
// of the web view or of the file are dropped; an unknown action changes nothing.
void apply_zoom(const shell::ApplicationHandle& app, std::string_view action);

}  // namespace velko::window
