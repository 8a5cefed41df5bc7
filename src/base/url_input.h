#pragma once

#include <string>
#include <string_view>

namespace velko::url_detail {

// Readies raw input for the URL parser: strips leading and trailing C0 controls and spaces,
// removes every tab and newline, and replaces invalid UTF-8 with U+FFFD as a browser's string
// conversion would. Gives a view of `input` itself when nothing needs changing, else of
// `storage`.
std::string_view prepare_input(std::string_view input, std::string& storage);

// Path-segment tests of the URL Standard.
bool is_single_dot_segment(std::string_view s);
bool is_double_dot_segment(std::string_view s);
bool is_windows_drive_letter(std::string_view s);
bool is_normalized_windows_drive_letter(std::string_view s);
bool starts_with_windows_drive_letter(std::string_view s);

}  // namespace velko::url_detail
