#pragma once

// Text helpers shared by everything that turns tool output or user input into text.
// All texts are UTF-8 in std::string.

#include <string>
#include <string_view>

namespace tovra::text {

// Decodes bytes as UTF-8, replacing each maximal ill-formed subpart with U+FFFD
// (the WHATWG Encoding Standard's decoder behaves the same way).
std::string decode_utf8_lossy(std::string_view bytes);

// True for the code points with the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// Removes leading and trailing White_Space characters; expects valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// Lower-cases ASCII A-Z only; every other byte stays as it is.
std::string ascii_lower(std::string_view text);

// Valid UTF-8 text without its control characters (general category Cc) and without the
// bidirectional embeddings, overrides and isolates, which could turn the text around it. The
// controls that separate words (tab, line feed, NEL…) become a space, so the words stay apart.
std::string remove_control_characters(std::string_view text);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t count_code_points(std::string_view text);

}  // namespace tovra::text
