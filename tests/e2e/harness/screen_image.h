#pragma once

#include "base/result.h"
#include "x_window.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace velko::e2e {

// What the screen shows, pixel by pixel, read from the memory in which Xvfb keeps its screen
// (an XWD image that Xvfb itself writes into): the pixels a monitor would show. A capture tool is
// no stand-in here: `xwd -root` puts the picture together window by window and reads every window
// that shares a visual with an earlier one through that earlier window, which shows a second
// window of a program as a black block however well it is drawn.
struct ScreenImage {
    int width = 0;
    int height = 0;
    // 0xRRGGBB, row by row from the top left.
    std::vector<uint32_t> pixels;

    // How many different colours the part of `area` that lies on the screen holds.
    std::size_t colours_in(const WindowGeometry& area) const;
};

Result<ScreenImage> read_screen(const std::filesystem::path& file);

// Waits up to `limit` until the screen shows at least `colours` different colours in `area`
// (text drawn with its smoothed edges shows dozens; an empty or black block one or two);
// the error says how many it showed last.
Status wait_for_drawn_area(const std::filesystem::path& screen_file, const WindowGeometry& area,
                           std::size_t colours, std::chrono::milliseconds limit);

}  // namespace velko::e2e
