#include "window/zoom_level.h"

#include "base/files.h"
#include "base/text.h"

namespace velko::window {

double read_zoom_level(const std::string& folder) {
    Result<std::string> text = read_text_file(join_path(folder, ZOOM_FILE_NAME));
    if (!text) return ZOOM_DEFAULT;
    Result<double> level = parse_float(trim_text(*text));
    return level ? *level : ZOOM_DEFAULT;
}

}  // namespace velko::window
