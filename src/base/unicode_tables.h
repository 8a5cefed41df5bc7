#pragma once

#include <span>

namespace velko::unicode {

// An inclusive range of code points.
struct CodePointRange {
    char32_t first;
    char32_t last;
};

// The code points that quote_text writes as \u{...}, as sorted, disjoint, non-adjacent ranges:
// controls, format characters, surrogates, private-use and unassigned code points, line and
// paragraph separators, space separators other than U+0020, and grapheme-extending marks.
// Generated from the Unicode data by tools/gen_unicode_tables.py.
std::span<const CodePointRange> quote_escaped_ranges();

}  // namespace velko::unicode
