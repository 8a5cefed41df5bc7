#include "window/zoom.h"

#include <algorithm>
#include <cmath>

#include "base/files.h"
#include "base/text.h"
#include "shell/window.h"
#include "window/main_window.h"
#include "window/zoom_level.h"

namespace velko::window {

std::optional<double> next_zoom_level(double level, std::string_view action) {
    // The sums are kept as they come, never rounded to the step. A level that is not a number
    // goes to the bound.
    if (action == "in") {
        double sum = level + ZOOM_STEP;
        return std::isnan(sum) ? ZOOM_MAX : std::min(sum, ZOOM_MAX);
    }
    if (action == "out") {
        double sum = level + -ZOOM_STEP;
        return std::isnan(sum) ? ZOOM_MIN : std::max(sum, ZOOM_MIN);
    }
    if (action == "reset") return ZOOM_DEFAULT;
    return std::nullopt;
}

void apply_zoom(const shell::ApplicationHandle& app, std::string_view action) {
    auto level = app.get_state<ZoomLevel>().level.lock();
    std::optional<double> next = next_zoom_level(*level, action);
    if (!next) return;
    *level = *next;
    if (std::optional<shell::Window> window = shell::find_window(app, MAIN_WINDOW_LABEL)) {
        (void)shell::set_page_zoom(*window, *next);
    }
    Result<std::string> folder = shell::get_app_config_folder(app);
    if (!folder) return;
    (void)create_folder_tree(*folder);
    // Replaced whole through a file beside it, so a failed write leaves the earlier level. A held
    // key repeats this many times a second, so the flush to the disk runs off the main thread.
    (void)replace_file_flushing_later(join_path(*folder, ZOOM_FILE_NAME), format_float(*next));
}

}  // namespace velko::window
