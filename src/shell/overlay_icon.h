#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "platform/platform.h"

namespace velko::shell {

// Reads the image a page passes for the overlay icon (`value`, with `command` for the argument
// error). Null or missing: no overlay. The page may only pass pixels, as an object with `rgba`
// (four bytes a pixel), `width` and `height`; the forms that name an image elsewhere (a string
// is a file path, an array of bytes an encoded file, a number an image made earlier through
// commands the pages cannot call) are refused with their own texts, in that order.
Result<std::optional<platform::Image>> read_overlay_image(const nlohmann::ordered_json* value,
                                                          const std::string& command);

// `base` with `overlay` drawn over its bottom-right quarter, scaled to fit that corner with its
// proportions kept, the way a taskbar puts a badge on a window's button.
platform::Image draw_overlay(const platform::Image& base, const platform::Image& overlay);

// Each of the window's icons with the overlay drawn into it.
std::vector<platform::Image> icons_with_overlay(const std::vector<platform::Image>& icons,
                                                const platform::Image& overlay);

}  // namespace velko::shell
