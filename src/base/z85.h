#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velko {

// Z85, the ZeroMQ Base-85 text form of binary data: each group of 4 bytes, read as a big-endian
// 32-bit number, becomes 5 characters of an alphabet that is safe inside quoted strings.
//
// The length of `bytes` must be a multiple of 4; any other length is a programming error and
// panics, since every caller encodes data of a fixed, known size.
std::string z85_encode(std::span<const uint8_t> bytes);

// Refuses a text whose length is not a multiple of 5, a character outside the alphabet and a
// group whose value does not fit in 32 bits.
Result<std::vector<uint8_t>> z85_decode(std::string_view text);

}  // namespace velko
