#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velko {

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // four bytes a pixel, rows from the top
};

// Decodes a PNG of 8-bit RGBA or RGB pixels without interlacing, the forms the program's own
// icons are drawn in. Anything else, or a damaged file, is an error.
Result<RgbaImage> decode_png(std::string_view bytes);

}  // namespace velko
