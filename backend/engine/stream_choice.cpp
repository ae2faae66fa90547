#include "engine/stream_choice.h"

#include <algorithm>
#include <array>
#include <regex>
#include <string_view>

namespace tovra {
namespace {

using nlohmann::json;

std::optional<double> number(const json& format, const char* key) {
    const auto found = format.find(key);
    if (found == format.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

// yt-dlp's own test: a key that is missing or not "none" counts as a stream of that kind.
bool has(const json& format, const char* codec_key) {
    const auto found = format.find(codec_key);
    return found == format.end() || !found->is_string() || found->get<std::string>() != "none";
}

std::optional<std::string> lower_text(const json& format, const char* key) {
    const auto found = format.find(key);
    if (found == format.end() || !found->is_string()) return std::nullopt;
    std::string text = found->get<std::string>();
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// yt-dlp's ranked lists (its FormatSorter): the first pattern that matches the start of the value
// gives its place; a value matching none ranks with the empty pattern, a missing one with the
// missing entry. A higher number is better.
struct RankedList {
    std::vector<std::regex> patterns;  // in order, best first; the unknown and missing slots kept as ""
    int unknown_place;
    int missing_place;
};

RankedList ranked(std::initializer_list<std::string_view> entries, int unknown_place, int missing_place) {
    RankedList list;
    for (auto entry : entries) list.patterns.emplace_back(std::string(entry));
    list.unknown_place = unknown_place;
    list.missing_place = missing_place;
    return list;
}

double rank(const RankedList& list, const std::optional<std::string>& value) {
    const auto size = static_cast<double>(list.patterns.size());
    if (!value) return size - list.missing_place;
    for (std::size_t i = 0; i < list.patterns.size(); ++i) {
        if (static_cast<int>(i) == list.unknown_place || static_cast<int>(i) == list.missing_place) continue;
        if (std::regex_search(*value, list.patterns[i], std::regex_constants::match_continuous)) {
            return size - static_cast<double>(i);
        }
    }
    return size - list.unknown_place;
}

const RankedList& video_codecs() {
    static const RankedList list = ranked({"av0?1", "vp0?9\\.0?2", "vp0?9", "[hx]265|he?vc?", "[hx]264|avc", "vp0?8",
                                           "mp4v|h263", "theora", "", "", "none"},
                                          8, 9);
    return list;
}

const RankedList& audio_codecs() {
    static const RankedList list = ranked({"[af]lac", "wav|aiff", "opus", "vorbis|ogg", "aac", "mp?4a?", "mp3", "ac-?4",
                                           "e-?a?c-?3", "ac-?3", "dts", "", "", "none"},
                                          11, 12);
    return list;
}

const RankedList& dynamic_ranges() {
    static const RankedList list = ranked({"dv", "(hdr)?12", "(hdr)?10\\+", "(hdr)?10", "hlg", "", "sdr", ""}, 5, 7);
    return list;
}

// yt-dlp's "field:limit": values up to the limit first, the largest of them first; then those
// above it, the nearest first.
double up_to(double value, double limit) { return value <= limit ? value : -value; }

constexpr double h264_rank = 7;  // "[hx]264|avc" in video_codecs()
constexpr double aac_rank = 10;  // "aac" in audio_codecs()
constexpr double sdr_limit = 7;  // "hdr:12"

double short_side(const json& format) {
    const auto height = number(format, "height");
    const auto width = number(format, "width");
    double side = 0;
    for (const auto& value : {height, width}) {
        if (value && *value != 0 && (side == 0 || *value < side)) side = *value;
    }
    return side;
}

// One sort key: a missing value ranks below every present one.
struct Key {
    int present;
    double value;
    auto operator<=>(const Key&) const = default;
};

Key key(std::optional<double> value) { return value ? Key{0, *value} : Key{-10, 0}; }

struct SortKey {
    std::vector<Key> keys;
    std::string format_id;
    auto operator<=>(const SortKey&) const = default;
};

std::optional<double> first_of(const json& format, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (auto value = number(format, name); value && *value != 0) return value;
    }
    return std::nullopt;
}

// The order that the download's "--format-sort" gives (download_arguments.cpp), followed by the
// order YouTube's extractor and yt-dlp's defaults add after it.
SortKey sort_key(const json& format, std::optional<std::uint16_t> quality) {
    const double preference = number(format, "preference").value_or(-1);
    SortKey sort;
    auto& keys = sort.keys;
    keys.push_back(key(preference < -1000 ? preference : -1));  // hidden formats last
    keys.push_back(key(preference));
    if (quality) keys.push_back(key(up_to(short_side(format), *quality)));
    if (quality) keys.push_back(key(up_to(rank(video_codecs(), lower_text(format, "vcodec")), h264_rank)));
    keys.push_back(key(up_to(rank(audio_codecs(), lower_text(format, "acodec")), aac_rank)));
    keys.push_back(key(number(format, "quality").value_or(-1)));
    keys.push_back(key(short_side(format)));
    keys.push_back(key(number(format, "fps")));
    keys.push_back(key(up_to(rank(dynamic_ranges(), lower_text(format, "dynamic_range")), sdr_limit)));
    keys.push_back(key(number(format, "source_preference").value_or(-1)));
    keys.push_back(key(rank(video_codecs(), lower_text(format, "vcodec"))));
    keys.push_back(key(number(format, "audio_channels")));
    keys.push_back(key(number(format, "language_preference").value_or(-1)));
    keys.push_back(key(first_of(format, {"filesize", "filesize_approx"})));
    keys.push_back(key(first_of(format, {"tbr", "vbr", "abr"})));
    keys.push_back(key(number(format, "asr")));
    if (const auto id = format.find("format_id"); id != format.end() && id->is_string()) {
        sort.format_id = id->get<std::string>();
    }
    return sort;
}

enum class Kind { video_only, audio_only, both, picture };

bool is_kind(const json& format, Kind kind) {
    const bool video = has(format, "vcodec");
    const bool audio = has(format, "acodec");
    switch (kind) {
        case Kind::video_only: return video && !audio;
        case Kind::audio_only: return audio && !video;
        case Kind::both: return video && audio;
        case Kind::picture: return video;
    }
    return false;
}

const json* formats_of(const json& metadata) {
    if (!metadata.is_object()) return nullptr;
    const auto found = metadata.find("formats");
    return found != metadata.end() && found->is_array() ? &*found : nullptr;
}

// The last best wins a tie, as the last of yt-dlp's stable ascending sort does.
const json* best(const json& formats, Kind kind, std::optional<std::uint16_t> quality) {
    const json* chosen = nullptr;
    std::optional<SortKey> chosen_key;
    for (const auto& format : formats) {
        if (!format.is_object() || !is_kind(format, kind)) continue;
        SortKey candidate = sort_key(format, quality);
        if (!chosen_key || candidate >= *chosen_key) {
            chosen = &format;
            chosen_key = std::move(candidate);
        }
    }
    return chosen;
}

std::vector<const json*> chosen_formats(const json& metadata, std::optional<std::uint16_t> quality) {
    const json* formats = formats_of(metadata);
    if (formats == nullptr) return {};
    // The alternatives of the download's "--format", in its order.
    if (quality) {
        const json* video = best(*formats, Kind::video_only, quality);
        const json* audio = best(*formats, Kind::audio_only, quality);
        if (video && audio) return {video, audio};
        if (const json* both = best(*formats, Kind::both, quality)) return {both};
        if (video) return {video};
        return {};
    }
    if (const json* audio = best(*formats, Kind::audio_only, quality)) return {audio};
    if (const json* both = best(*formats, Kind::both, quality)) return {both};
    return {};
}

std::optional<std::uint64_t> size_of(const json& format) {
    for (const char* name : {"filesize", "filesize_approx"}) {
        const auto found = format.find(name);
        // Parsed text holds these as unsigned; a record built in code may hold them as signed.
        if (found == format.end() || !found->is_number_integer()) continue;
        if (found->is_number_unsigned() || found->get<std::int64_t>() >= 0) return found->get<std::uint64_t>();
    }
    return std::nullopt;
}

std::optional<std::uint64_t> total_size(const std::vector<const json*>& streams) {
    if (streams.empty()) return std::nullopt;
    std::uint64_t total = 0;
    for (const json* stream : streams) {
        const auto size = size_of(*stream);
        if (!size) return std::nullopt;
        total = *size > UINT64_MAX - total ? UINT64_MAX : total + *size;
    }
    return total;
}

}  // namespace

bool is_download_quality(std::uint16_t quality) {
    return std::ranges::find(download_qualities, quality) != std::end(download_qualities);
}

std::vector<std::string> chosen_format_ids(const json& metadata, std::optional<std::uint16_t> quality) {
    std::vector<std::string> ids;
    for (const json* format : chosen_formats(metadata, quality)) {
        const auto id = format->find("format_id");
        ids.push_back(id != format->end() && id->is_string() ? id->get<std::string>() : "");
    }
    return ids;
}

std::vector<VideoChoice> video_choices(const json& metadata) {
    const json* formats = formats_of(metadata);
    if (formats == nullptr) return {};
    bool picture = false;
    bool sound = false;
    double largest_side = 0;
    for (const auto& format : *formats) {
        if (!format.is_object()) continue;
        if (is_kind(format, Kind::picture)) {
            picture = true;
            largest_side = std::max(largest_side, short_side(format));
        }
        sound = sound || has(format, "acodec");
    }
    std::vector<VideoChoice> choices;
    for (const std::uint16_t quality : download_qualities) {
        if (!picture || (quality != download_qualities[0] && largest_side < quality)) continue;
        choices.push_back(VideoChoice{quality, false, total_size(chosen_formats(metadata, quality))});
    }
    if (sound) choices.push_back(VideoChoice{std::nullopt, true, total_size(chosen_formats(metadata, std::nullopt))});
    return choices;
}

}  // namespace tovra
