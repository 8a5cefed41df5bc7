#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace velko {

// Writes a text as a double-quoted script literal with backslash escapes, so that any text can be
// placed into a script without ending the literal early or hiding characters from a reader:
// backslash, double quote, tab, line feed, carriage return and NUL get their short escapes; the
// characters that unicode_tables.h lists become \u{hex} (lower case, no leading zeros); every
// other character stays as it is. Invalid UTF-8 should never reach it; each invalid sequence is
// written as U+FFFD.
std::string quote_text(std::string_view utf8);

// The shortest decimal text that reads back as exactly the same 64-bit float, in positional
// notation: never an exponent, no decimal point for a whole number, a 0 before the point below 1
// (1, 0.07, 1.2000000000000002, 1e21 as "1000000000000000000000", -0.0 as "-0"). Not-a-number is
// "NaN" whatever its sign bit, the infinities are "inf" and "-inf"; parse_float reads all of these
// back.
std::string format_float(double value);

// The text without leading and trailing Unicode White_Space characters.
std::string_view trim_text(std::string_view text);

// A 64-bit float in decimal notation: an optional sign, digits with an optional fraction and an
// optional exponent (".5", "5." and "1e3" read; "", ".", "e5", "0x10" and any blank do not), or the
// words "inf", "infinity" and "nan" in any letter case with an optional sign. The result is the
// correctly rounded value; a magnitude beyond the float's range reads as an infinity or a zero of
// the same sign, as rounding gives.
Result<double> parse_float(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Whether the two texts are the same but for the letter case of ASCII letters (header names,
// media types, keywords); other bytes must be equal.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace velko
