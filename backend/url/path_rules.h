#pragma once

// Rules for path segments: dot segments (also in their %2e spellings) and the Windows drive
// letters that file URLs keep at the root of the path.

#include <string>
#include <string_view>

namespace tovra::url {

// "." or "%2e" in any case.
bool is_single_dot_segment(std::string_view segment);

// "..", ".%2e", "%2e." or "%2e%2e" in any case.
bool is_double_dot_segment(std::string_view segment);

// An ASCII letter followed by ":" or "|".
bool is_windows_drive_letter(std::u32string_view text);
bool is_windows_drive_letter(std::string_view text);

// An ASCII letter followed by ":".
bool is_normalized_windows_drive_letter(std::string_view text);

}  // namespace tovra::url
