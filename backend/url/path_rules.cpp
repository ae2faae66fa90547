/*
 * Classifies single path segments by comparing their text, with no state and no decoding: an
 * encoded dot is matched as it is spelled.
 */
#include "url/path_rules.h"

#include "core/text.h"
#include "url/code_points.h"

namespace tovra::url {

bool is_single_dot_segment(std::string_view segment) {
    return segment == "." || text::ascii_lower(segment) == "%2e";
}

bool is_double_dot_segment(std::string_view segment) {
    if (segment == "..") return true;
    const std::string lower = text::ascii_lower(segment);
    return lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

bool is_windows_drive_letter(std::u32string_view text) {
    // The size test comes first because the indexing needs both characters. It also means that
    // "C:x" is no drive letter.
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == U':' || text[1] == U'|');
}

bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
           (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
    return is_windows_drive_letter(text) && text[1] == ':';
}

}  // namespace tovra::url
