#include "base/z85.h"

#include <array>

#include "base/panic.h"
#include "base/text.h"

namespace velko {

namespace {

constexpr std::string_view ALPHABET =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

constexpr int NOT_IN_ALPHABET = -1;

constexpr std::array<int, 256> make_digit_values() {
    std::array<int, 256> values{};
    values.fill(NOT_IN_ALPHABET);
    for (std::size_t i = 0; i < ALPHABET.size(); ++i) {
        values[static_cast<unsigned char>(ALPHABET[i])] = static_cast<int>(i);
    }
    return values;
}

constexpr std::array<int, 256> DIGIT_VALUES = make_digit_values();

}  // namespace

std::string z85_encode(std::span<const uint8_t> bytes) {
    if (bytes.size() % 4 != 0) {
        panic("z85_encode needs a multiple of 4 bytes, got " + std::to_string(bytes.size()));
    }
    std::string text;
    text.reserve(bytes.size() / 4 * 5);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t value = (uint32_t{bytes[i]} << 24) | (uint32_t{bytes[i + 1]} << 16) |
                         (uint32_t{bytes[i + 2]} << 8) | uint32_t{bytes[i + 3]};
        char group[5];
        for (int d = 4; d >= 0; --d) {
            group[d] = ALPHABET[value % 85];
            value /= 85;
        }
        text.append(group, 5);
    }
    return text;
}

Result<std::vector<uint8_t>> z85_decode(std::string_view text) {
    if (text.size() % 5 != 0) {
        return make_error("Z85 text must be a multiple of 5 characters long, not " +
                          std::to_string(text.size()));
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 5 * 4);
    for (std::size_t i = 0; i < text.size(); i += 5) {
        uint64_t value = 0;
        for (std::size_t d = 0; d < 5; ++d) {
            const int digit = DIGIT_VALUES[static_cast<unsigned char>(text[i + d])];
            if (digit == NOT_IN_ALPHABET) {
                return make_error("Z85 text holds a character outside its alphabet at offset " +
                                  std::to_string(i + d) + ": " + quote_text(text.substr(i + d, 1)));
            }
            value = value * 85 + static_cast<uint64_t>(digit);
        }
        if (value > UINT32_MAX) {
            return make_error("Z85 group at offset " + std::to_string(i) +
                              " is larger than 32 bits: " + quote_text(text.substr(i, 5)));
        }
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
    return bytes;
}

}  // namespace velko
