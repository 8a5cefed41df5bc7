/*
 * Reads the screen that the X server keeps in an XWD file and checks how many colours a part of it
 * shows. read_screen turns the file into a ScreenImage of 24-bit pixel values, row by row, and
 * colours_in counts the distinct values within a rectangle. wait_for_drawn_area repeats both until
 * the count is reached or time runs out, so a test can wait until a window has really drawn
 * something.
 */
#include "screen_image.h"

#include "support/file_contents.h"

#include <algorithm>
#include <thread>
#include <unordered_set>

namespace velko::e2e {
namespace {

// The XWD header: 25 numbers of 32 bits, most significant byte first; the places of those read.
constexpr std::size_t header_size_at = 0;
// Field indexes count 32-bit words, not bytes; read_screen multiplies them by four.
constexpr std::size_t pixmap_format_at = 2;
constexpr std::size_t width_at = 4;
constexpr std::size_t height_at = 5;
constexpr std::size_t byte_order_at = 7;
constexpr std::size_t bits_per_pixel_at = 11;
constexpr std::size_t bytes_per_line_at = 12;
constexpr std::size_t colour_count_at = 19;
constexpr std::size_t header_fields = 25;
constexpr uint32_t Z_PIXMAP = 2;
constexpr uint32_t LSB_FIRST = 0;
// Each colour-map entry takes this many bytes, and the pixels start after all of them.
constexpr std::size_t COLOUR_ENTRY_SIZE = 12;

// Reads four bytes at `at` with the first as the highest; no bounds are checked here.
uint32_t big_endian(const std::string& bytes, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

uint32_t little_endian(const std::string& bytes, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return byte(3) << 24 | byte(2) << 16 | byte(1) << 8 | byte(0);
}

}  // namespace

std::size_t ScreenImage::colours_in(const WindowGeometry& area) const {
    std::unordered_set<uint32_t> seen;
    // The area is clipped to the image: x = -10 with width 30 covers columns 0 to 19. An area
    // wholly outside the image gives 0.
    int left = std::max(0, area.x);
    int top = std::max(0, area.y);
    int right = std::min(width, area.x + area.width);
    int bottom = std::min(height, area.y + area.height);
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) seen.insert(pixels[static_cast<std::size_t>(y) * width + x]);
    }
    return seen.size();
}

Result<ScreenImage> read_screen(const std::filesystem::path& file) {
    if (!std::filesystem::exists(file)) return make_error("the X server keeps no screen at " + file.string());
    std::string bytes = test::read_file(file.string());
    if (bytes.size() < header_fields * 4) return make_error("the screen file is shorter than its header");
    auto field = [&](std::size_t at) { return big_endian(bytes, at * 4); };
    // The header is always read big-endian, and only the pixels follow byte_order. Only 32-bit
    // Z-format pixels are understood.
    if (field(pixmap_format_at) != Z_PIXMAP || field(bits_per_pixel_at) != 32) {
        return make_error("the screen is not kept as 32-bit pixels");
    }
    auto pixel = field(byte_order_at) == LSB_FIRST ? little_endian : big_endian;
    ScreenImage image;
    image.width = static_cast<int>(field(width_at));
    image.height = static_cast<int>(field(height_at));
    std::size_t line = field(bytes_per_line_at);
    // The pixels begin after the header, whose length the file records, and after the colour map.
    std::size_t start = field(header_size_at) + field(colour_count_at) * COLOUR_ENTRY_SIZE;
    if (bytes.size() < start + line * static_cast<std::size_t>(image.height)) {
        return make_error("the screen file is shorter than its picture");
    }
    image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Rows are stepped by `line` bytes, which may be more than width times four. The top
            // byte is masked off so that only 24 colour bits count, and two pixels that differ
            // only there are the same colour.
            image.pixels.push_back(pixel(bytes, start + y * line + static_cast<std::size_t>(x) * 4) & 0xffffff);
        }
    }
    return image;
}

Status wait_for_drawn_area(const std::filesystem::path& screen_file, const WindowGeometry& area,
                           std::size_t colours, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t shown = 0;
    // The file is read at least once, even with a zero limit. A read error ends the wait at once,
    // while a count short of `colours` is retried every 100 ms until the deadline.
    for (;;) {
        auto screen = read_screen(screen_file);
        if (!screen) return screen.error();
        shown = screen->colours_in(area);
        if (shown >= colours || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (shown >= colours) return Ok{};
    return make_error("the screen shows " + std::to_string(shown) + " colour(s) in the " + std::to_string(area.width) +
                      " by " + std::to_string(area.height) + " pixels at " + std::to_string(area.x) + "," +
                      std::to_string(area.y) + ", where at least " + std::to_string(colours) + " were expected");
}

}  // namespace velko::e2e
