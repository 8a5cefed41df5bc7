#include "base/png.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace velko {

namespace {

uint32_t read_u32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

int paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Reverses the per-row filters in place; `rows` holds one filter byte before each row.
Status unfilter(std::vector<uint8_t>& rows, size_t height, size_t stride, size_t bpp) {
    std::vector<uint8_t> previous(stride, 0);
    for (size_t y = 0; y < height; ++y) {
        uint8_t* row = rows.data() + y * (stride + 1);
        uint8_t filter = row[0];
        uint8_t* line = row + 1;
        for (size_t x = 0; x < stride; ++x) {
            int a = x >= bpp ? line[x - bpp] : 0;
            int b = previous[x];
            int c = x >= bpp ? previous[x - bpp] : 0;
            switch (filter) {
                case 0: break;
                case 1: line[x] = uint8_t(line[x] + a); break;
                case 2: line[x] = uint8_t(line[x] + b); break;
                case 3: line[x] = uint8_t(line[x] + (a + b) / 2); break;
                case 4: line[x] = uint8_t(line[x] + paeth(a, b, c)); break;
                default: return make_error("PNG: unknown row filter");
            }
        }
        std::memcpy(previous.data(), line, stride);
    }
    return Ok{};
}

}  // namespace

Result<RgbaImage> decode_png(std::string_view bytes) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 8 || std::memcmp(data, signature, 8) != 0) return make_error("PNG: bad signature");
    RgbaImage image;
    size_t channels = 0;
    std::string compressed;
    for (size_t at = 8; at + 12 <= bytes.size();) {
        uint32_t length = read_u32(data + at);
        if (length > bytes.size() - at - 12) return make_error("PNG: truncated chunk");
        std::string_view type(bytes.data() + at + 4, 4);
        const unsigned char* body = data + at + 8;
        if (type == "IHDR" && length == 13) {
            image.width = read_u32(body);
            image.height = read_u32(body + 4);
            if (body[8] != 8 || (body[9] != 6 && body[9] != 2) || body[12] != 0) {
                return make_error("PNG: only 8-bit RGB or RGBA without interlacing is read");
            }
            channels = body[9] == 6 ? 4 : 3;
        } else if (type == "IDAT") {
            compressed.append(reinterpret_cast<const char*>(body), length);
        } else if (type == "IEND") {
            break;
        }
        at += 12 + size_t(length);
    }
    if (!channels || image.width == 0 || image.height == 0 || image.width > 8192 || image.height > 8192) {
        return make_error("PNG: missing or unsupported header");
    }
    size_t stride = image.width * channels;
    std::vector<uint8_t> rows((stride + 1) * image.height);
    uLongf produced = rows.size();
    if (uncompress(rows.data(), &produced, reinterpret_cast<const Bytef*>(compressed.data()),
                   compressed.size()) != Z_OK ||
        produced != rows.size()) {
        return make_error("PNG: damaged image data");
    }
    if (Status s = unfilter(rows, image.height, stride, channels); !s) return s.error();
    image.rgba.resize(size_t(image.width) * image.height * 4);
    for (size_t y = 0; y < image.height; ++y) {
        const uint8_t* line = rows.data() + y * (stride + 1) + 1;
        for (size_t x = 0; x < image.width; ++x) {
            uint8_t* out = image.rgba.data() + (y * image.width + x) * 4;
            std::memcpy(out, line + x * channels, 3);
            out[3] = channels == 4 ? line[x * channels + 3] : 255;
        }
    }
    return image;
}

}  // namespace velko
