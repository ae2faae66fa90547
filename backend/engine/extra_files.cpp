/*
 * Decides from names alone, without touching the disk, whether a file is a cover or subtitle
 * belonging to a download: the stem must first look like a download's, then what follows it must
 * be a known ending.
 */
#include "engine/extra_files.h"

#include <algorithm>
#include <array>

#include "engine/subtitle_tracks.h"

namespace tovra {
namespace {

// Compared whole, without the dot and case-sensitively: "JPG" does not match.
constexpr std::array<std::string_view, 4> image_endings{"webp", "jpg", "jpeg", "png"};
constexpr std::array<std::string_view, 2> subtitle_endings{"vtt", "srt"};

bool is_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_video_id(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// "… [abc123DEF45]", "… [abc123DEF45] (2)", "… [abc123DEF45]-new" (file_naming.h).
bool is_download_stem(std::string_view stem) {
    // Only one suffix is taken off, so "a [b] (2)-new" fails: what remains ends in ")" and not
    // "]".
    if (stem.ends_with("-new")) {
        stem.remove_suffix(4);
    } else if (stem.ends_with(')')) {
        const auto open = stem.rfind(" (");
        // The 3 counts " (" and ")": in "a [b] (12)", open is 5 and the length 10, leaving the two
        // characters "12".
        if (open == std::string_view::npos || !is_digits(stem.substr(open + 2, stem.size() - open - 3))) return false;
        stem = stem.substr(0, open);
    }
    if (!stem.ends_with(']')) return false;
    // The last " [" is used, so brackets earlier in the title do no harm.
    const auto open = stem.rfind(" [");
    return open != std::string_view::npos && is_video_id(stem.substr(open + 2, stem.size() - open - 3));
}

bool one_of(std::string_view text, const auto& endings) { return std::ranges::find(endings, text) != endings.end(); }

}  // namespace

bool is_extra_file_name(std::string_view name, std::string_view file_stem) {
    if (file_stem.empty() || !name.starts_with(file_stem) || !is_download_stem(file_stem)) return false;
    std::string_view rest = name.substr(file_stem.size());
    if (!rest.starts_with('.')) return false;
    rest.remove_prefix(1);
    if (rest.ends_with(".part")) rest.remove_suffix(5);
    if (one_of(rest, image_endings)) return true;
    // "en.vtt" splits into "en" and "vtt"; a bare "vtt" has no dot and is refused.
    const auto dot = rest.rfind('.');
    return dot != std::string_view::npos && is_subtitle_key(rest.substr(0, dot)) &&
           one_of(rest.substr(dot + 1), subtitle_endings);
}

}  // namespace tovra
