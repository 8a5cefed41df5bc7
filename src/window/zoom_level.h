#pragma once

#include <string>

#include "base/guarded.h"

namespace velko::window {

inline constexpr double ZOOM_DEFAULT = 1.0;

// The zoom factor of window "main", 1.0 being 100 %.
struct ZoomLevel {
    explicit ZoomLevel(double initial = ZOOM_DEFAULT) : level(initial) {}
    Guarded<double> level;
};

// The zoom file's name in the application configuration folder.
inline constexpr const char* ZOOM_FILE_NAME = "zoom-1";

// The level kept in the zoom file of `folder`: its whole text, trimmed of white space, read as a
// decimal float with no range check. Anything that goes wrong (no file, unreadable, not UTF-8,
// not a number) gives ZOOM_DEFAULT and is not reported.
double read_zoom_level(const std::string& folder);

}  // namespace velko::window
