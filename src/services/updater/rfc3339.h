#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velko::updater {

// A date and time of RFC 3339 with its UTC offset, kept as written (no conversion to UTC).
struct DateTime {
    int32_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;           // 60 for a leap second
    uint32_t nanosecond = 0;      // the fraction, to nanoseconds (further digits are dropped)
    int16_t offset_minutes = 0;   // east of UTC; "Z" is 0
    std::string text;             // as it stood in the description

    bool operator==(const DateTime&) const = default;
};

// Reads RFC 3339's date-time: full-date "T" full-time, where full-time requires an offset ("Z"
// or +hh:mm / -hh:mm). "T" and "Z" may be lower case, as the RFC allows.
Result<DateTime> parse_rfc3339(std::string_view text);

}  // namespace velko::updater
