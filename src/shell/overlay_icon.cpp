/*
 * Turns the overlay image a page sends into pixels and draws it as a badge over the window's
 * icons. read_overlay_image checks the JSON against each refused and accepted form, and
 * read_pixels turns the pixel form into an image whose byte count matches its size. draw_overlay
 * scales the overlay into each icon's bottom-right corner, averaging premultiplied source pixels
 * with sample, and blends each scaled pixel onto the icon. icons_with_overlay repeats this for
 * every icon, so each size gets its own scaled badge.
 */
#include "shell/overlay_icon.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "shell/command_args.h"

namespace velko::shell {

namespace {

using Json = nlohmann::ordered_json;

// Only integers the JSON library stores as unsigned pass, so negative numbers and fractions such
// as 3.0 are never bytes or sizes.
bool is_byte(const Json& value) {
    return value.is_number_unsigned() && value.get<uint64_t>() <= 255;
}

bool is_u32(const Json& value) {
    return value.is_number_unsigned() && value.get<uint64_t>() <= std::numeric_limits<uint32_t>::max();
}

// An empty array passes, so [] counts as raw bytes in read_overlay_image.
bool all_bytes(const Json& array) {
    return std::all_of(array.begin(), array.end(), is_byte);
}

// An object of the pixel form: rgba bytes and two 32-bit sizes. Other objects match no form.
bool is_pixel_form(const Json& value) {
    if (!value.is_object()) return false;
    auto rgba = value.find("rgba");
    auto width = value.find("width");
    auto height = value.find("height");
    return rgba != value.end() && rgba->is_array() && all_bytes(*rgba) && width != value.end() &&
           is_u32(*width) && height != value.end() && is_u32(*height);
}

Result<platform::Image> read_pixels(const Json& value) {
    platform::Image image;
    // is_pixel_form has already checked that both sizes fit 32 bits and that every rgba entry is a
    // byte, so these reads and the byte casts below cannot fail.
    image.width = value["width"].get<uint32_t>();
    image.height = value["height"].get<uint32_t>();
    const Json& rgba = value["rgba"];
    if (image.width == 0 || image.height == 0) {
        return make_error("invalid icon: the image must be at least one pixel wide and high");
    }
    if (rgba.size() % 4 != 0) {
        return make_error("invalid icon: the RGBA data holds " + std::to_string(rgba.size()) +
                          " bytes, which is not a whole number of pixels");
    }
    // Multiplied in 64 bits so two large 32-bit sizes cannot wrap; a 2 by 2 image needs exactly 16
    // bytes, while 18 bytes already fails the check above.
    const uint64_t pixels = static_cast<uint64_t>(image.width) * image.height;
    if (rgba.size() / 4 != pixels) {
        return make_error("invalid icon: the RGBA data holds " + std::to_string(rgba.size() / 4) +
                          " pixels, but the image is " + std::to_string(image.width) + " by " +
                          std::to_string(image.height));
    }
    image.rgba.reserve(rgba.size());
    for (const Json& byte : rgba) image.rgba.push_back(static_cast<uint8_t>(byte.get<uint64_t>()));
    return image;
}

// A pixel with its colour multiplied by its alpha, so that averaging and blending stay exact at
// transparent edges.
struct Premultiplied {
    double r = 0, g = 0, b = 0, a = 0;
};

Premultiplied pixel_at(const platform::Image& image, uint32_t x, uint32_t y) {
    // Expects rgba to hold width*height*4 bytes and (x, y) to lie inside the image; draw_overlay
    // checks the byte count for both images.
    const uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
    const double a = p[3] / 255.0;
    return {p[0] * a, p[1] * a, p[2] * a, a};
}

// The overlay's pixel covering target pixel (x, y) of a `w` by `h` copy: the mean of the source
// pixels under it (at least one), which both enlarges and shrinks reasonably.
Premultiplied sample(const platform::Image& source, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // The source span [x0, x1) is scaled from the target column: shrinking 4 pixels to 2, x = 0
    // takes columns 0 and 1; enlarging 1 to 3, x = 1 gives x0 = 0 and the max lifts x1 to 1, so no
    // span is empty.
    const uint64_t x0 = static_cast<uint64_t>(x) * source.width / w;
    const uint64_t y0 = static_cast<uint64_t>(y) * source.height / h;
    const uint64_t x1 = std::max<uint64_t>(x0 + 1, static_cast<uint64_t>(x + 1) * source.width / w);
    const uint64_t y1 = std::max<uint64_t>(y0 + 1, static_cast<uint64_t>(y + 1) * source.height / h);
    Premultiplied sum;
    for (uint64_t sy = y0; sy < y1; ++sy) {
        for (uint64_t sx = x0; sx < x1; ++sx) {
            Premultiplied p = pixel_at(source, static_cast<uint32_t>(sx), static_cast<uint32_t>(sy));
            sum.r += p.r;
            sum.g += p.g;
            sum.b += p.b;
            sum.a += p.a;
        }
    }
    const double n = static_cast<double>((x1 - x0) * (y1 - y0));
    return {sum.r / n, sum.g / n, sum.b / n, sum.a / n};
}

uint8_t to_byte(double value) {
    // Adding 0.5 makes the cast round to nearest, and the clamp keeps the value inside the byte
    // range before the cast.
    return static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
}

}  // namespace

Result<std::optional<platform::Image>> read_overlay_image(const Json* value, const std::string& command) {
    // The checks run in the header's order; an array holding a value over 255, or a number beyond
    // 32 bits, matches none of them and gets the argument error.
    if (value == nullptr || value->is_null()) return std::optional<platform::Image>();
    if (value->is_string()) return make_error("expected RGBA image data, found a file path");
    if (value->is_array() && all_bytes(*value)) return make_error("expected RGBA image data, found raw bytes");
    if (is_u32(*value)) return make_error("The resource id " + value->dump() + " is invalid.");
    if (is_pixel_form(*value)) {
        Result<platform::Image> image = read_pixels(*value);
        if (!image) return image.error();
        return std::optional<platform::Image>(std::move(image).value());
    }
    return make_error(argument_error(command, "value",
                                     "expected null, a file path, image bytes, a resource id or an object "
                                     "with rgba, width and height, found " + json_kind(*value)));
}

platform::Image draw_overlay(const platform::Image& base, const platform::Image& overlay) {
    platform::Image out = base;
    const auto pixels = [](const platform::Image& image) {
        return static_cast<std::size_t>(image.width) * image.height;
    };
    // An empty image, or one whose bytes do not match its size, leaves the base unchanged.
    if (pixels(base) == 0 || pixels(overlay) == 0 || base.rgba.size() != pixels(base) * 4 ||
        overlay.rgba.size() != pixels(overlay) * 4) {
        return out;
    }
    // The corner: half the icon each way, rounded up; the overlay keeps its proportions in it.
    const uint32_t box_w = (base.width + 1) / 2;
    const uint32_t box_h = (base.height + 1) / 2;
    const double scale = std::min(static_cast<double>(box_w) / overlay.width,
                                  static_cast<double>(box_h) / overlay.height);
    // A 32 by 32 icon gives a 16 by 16 box; a 64 by 32 overlay scales by min(0.25, 0.5) to 16 by 8
    // and lands at left 16, top 24, touching the bottom and right edges.
    const uint32_t w = std::clamp<uint32_t>(static_cast<uint32_t>(overlay.width * scale + 0.5), 1, box_w);
    const uint32_t h = std::clamp<uint32_t>(static_cast<uint32_t>(overlay.height * scale + 0.5), 1, box_h);
    const uint32_t left = base.width - w;
    const uint32_t top = base.height - h;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const Premultiplied over = sample(overlay, x, y, w, h);
            const Premultiplied under = pixel_at(base, left + x, top + y);
            // Porter-Duff "over".
            const double a = over.a + under.a * (1 - over.a);
            uint8_t* p = &out.rgba[(static_cast<std::size_t>(top + y) * base.width + left + x) * 4];
            // A fully transparent result is written as zeros, which also keeps the division below
            // from dividing by zero.
            if (a <= 0) {
                p[0] = p[1] = p[2] = p[3] = 0;
                continue;
            }
            // The blended colour is premultiplied, so dividing by the new alpha gives back
            // straight RGBA bytes.
            p[0] = to_byte((over.r + under.r * (1 - over.a)) / a);
            p[1] = to_byte((over.g + under.g * (1 - over.a)) / a);
            p[2] = to_byte((over.b + under.b * (1 - over.a)) / a);
            p[3] = to_byte(a * 255);
        }
    }
    return out;
}

std::vector<platform::Image> icons_with_overlay(const std::vector<platform::Image>& icons,
                                                const platform::Image& overlay) {
    std::vector<platform::Image> out;
    out.reserve(icons.size());
    for (const platform::Image& icon : icons) out.push_back(draw_overlay(icon, overlay));
    return out;
}

}  // namespace velko::shell
