/*
 * Turns yt-dlp's parsed metadata into a list of subtitle tracks and a guess at the spoken
 * language. Both readers pass their keys through the same key check, and metadata of an unexpected
 * shape gives an empty answer instead of an exception.
 */
#include "engine/subtitle_tracks.h"

#include <algorithm>
#include <set>

namespace tovra {
namespace {

using nlohmann::json;

constexpr std::string_view original_suffix = "-orig";

// The first format's "name" ("Arabic", "English (auto-generated)"); the key when it has none.
std::string track_name(const std::string& key, const json& formats) {
    if (formats.is_array()) {
        for (const auto& format : formats) {
            if (!format.is_object()) continue;
            const auto name = format.find("name");
            if (name != format.end() && name->is_string() && !name->get_ref<const std::string&>().empty()) {
                return name->get<std::string>();
            }
        }
    }
    return key;
}

// `seen` is shared by both calls, so whichever member is added first claims a language. With "en"
// in both, the second call skips it and the entry keeps the first call's `automatic` value.
void add_tracks(const json& metadata, const char* member, bool automatic, std::set<std::string>& seen,
                std::vector<SubtitleTrack>& tracks) {
    const auto found = metadata.find(member);
    if (found == metadata.end() || !found->is_object()) return;
    for (const auto& [key, formats] : found->items()) {
        // A list with nothing in it offers nothing to fetch.
        if (!is_subtitle_key(key) || key == "live_chat" || !formats.is_array() || formats.empty()) continue;
        // Marked only after the checks above, so an own track with an empty list does not hide the
        // automatic one.
        if (!seen.insert(key).second) continue;
        tracks.push_back(SubtitleTrack{key, track_name(key, formats), automatic});
    }
}

}  // namespace

bool is_subtitle_key(std::string_view key) {
    if (key.empty() || key.size() > 35) return false;
    const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (!alnum(key.front())) return false;
    return std::ranges::all_of(key, [&](char c) { return alnum(c) || c == '-' || c == '_'; });
}

std::vector<SubtitleTrack> subtitle_tracks(const json& metadata) {
    std::vector<SubtitleTrack> tracks;
    if (!metadata.is_object()) return tracks;
    std::set<std::string> seen;
    add_tracks(metadata, "subtitles", false, seen, tracks);
    add_tracks(metadata, "automatic_captions", true, seen, tracks);
    return tracks;
}

std::optional<std::string> spoken_language(const json& metadata) {
    if (!metadata.is_object()) return std::nullopt;
    if (const auto language = metadata.find("language"); language != metadata.end() && language->is_string()) {
        const std::string key = language->get<std::string>();
        // An unusable value falls through to the caption keys.
        if (is_subtitle_key(key)) return key;
    }
    const auto automatic = metadata.find("automatic_captions");
    if (automatic == metadata.end() || !automatic->is_object()) return std::nullopt;
    for (const auto& [key, formats] : automatic->items()) {
        // The length test leaves at least one character after the cut: "en-orig" has 7, less 5
        // gives "en". Checking the whole key covers its prefix too. With several such keys, the
        // first in key order wins.
        if (key.size() > original_suffix.size() && key.ends_with(original_suffix) && is_subtitle_key(key)) {
            return key.substr(0, key.size() - original_suffix.size());
        }
    }
    return std::nullopt;
}

}  // namespace tovra
