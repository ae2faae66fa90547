#include "engine/stream_choice.h"

#include <algorithm>
#include <regex>
#include <string_view>

#include "engine/download_arguments.h"
#include "engine/picture_class.h"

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

std::string text(const json& format, const char* key) {
    const auto found = format.find(key);
    return found != format.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string lower(std::string value) {
    for (char& c : value) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return value;
}

bool contains(std::string_view haystack, std::string_view needle) { return haystack.find(needle) != std::string_view::npos; }

// yt-dlp's ranked lists (its FormatSorter): the first pattern that matches the start of the value
// gives its place; a value matching none ranks with the empty pattern. A higher number is better.
struct RankedList {
    std::vector<std::regex> patterns;  // in order, best first; the unknown slot kept as ""
    int unknown_place;
};

RankedList ranked(std::initializer_list<std::string_view> entries, int unknown_place) {
    RankedList list;
    for (auto entry : entries) list.patterns.emplace_back(std::string(entry));
    list.unknown_place = unknown_place;
    return list;
}

double rank(const RankedList& list, const std::string& value) {
    const auto size = static_cast<double>(list.patterns.size());
    for (std::size_t i = 0; i < list.patterns.size(); ++i) {
        if (static_cast<int>(i) == list.unknown_place) continue;
        if (std::regex_search(value, list.patterns[i], std::regex_constants::match_continuous)) {
            return size - static_cast<double>(i);
        }
    }
    return size - list.unknown_place;
}

const RankedList& video_codecs() {
    static const RankedList list =
        ranked({"av0?1", "vp0?9\\.0?2", "vp0?9", "[hx]265|he?vc?", "[hx]264|avc", "vp0?8", "mp4v|h263", "theora", ""}, 8);
    return list;
}

const RankedList& audio_codecs() {
    static const RankedList list = ranked({"[af]lac", "wav|aiff", "opus", "vorbis|ogg", "aac", "mp?4a?", "mp3", "ac-?4",
                                           "e-?a?c-?3", "ac-?3", "dts", ""},
                                          11);
    return list;
}

// Values up to the limit first, the largest of them first; then those above it, the nearest
// first: H.264 first, then the codecs that play nearly as widely before the newer ones.
double up_to(double value, double limit) { return value <= limit ? value : -value; }

constexpr double h264_rank = 5;  // "[hx]264|avc" in video_codecs()
constexpr double aac_rank = 8;   // "aac" in audio_codecs(); "mp4a" ranks just below it

bool is_sdr(const json& format) {
    const std::string range = lower(text(format, "dynamic_range"));
    return range.empty() || range == "sdr";
}

// yt-dlp's order of protocols: a whole file over HTTPS before a playlist of pieces.
double protocol_rank(const json& format) {
    const std::string protocol = text(format, "protocol");
    if (protocol.empty() || protocol == "http") return 3;
    if (protocol == "https") return 4;
    if (protocol.starts_with("m3u8")) return 2;
    return 1;
}

double first_number(const json& format, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (auto value = number(format, name); value && *value != 0) return *value;
    }
    return -1;
}

struct Stream {
    const json* format = nullptr;
    std::string id;
    bool picture = false;
    bool sound = false;
    bool upscaled = false;
    std::uint32_t size_class = 0;
    double pixels = 0;
};

std::uint32_t side(const json& format, const char* key) {
    const auto value = number(format, key);
    return value && *value > 0 && *value < 1e9 ? static_cast<std::uint32_t>(*value) : 0;
}

// What yt-dlp would never fetch as a video's stream: storyboards (pictures with no codec) and
// streams that need a DRM licence.
bool is_usable(const json& format) {
    if (!format.is_object()) return false;
    if (const auto drm = format.find("has_drm"); drm != format.end() && drm->is_boolean() && drm->get<bool>()) {
        return false;
    }
    return text(format, "ext") != "mhtml" && !contains(lower(text(format, "format_note")), "storyboard");
}

std::vector<Stream> streams_of(const json& metadata) {
    std::vector<Stream> streams;
    if (!metadata.is_object()) return streams;
    const auto formats = metadata.find("formats");
    if (formats == metadata.end() || !formats->is_array()) return streams;
    std::uint32_t original_class = 0;
    for (const auto& format : *formats) {
        if (!is_usable(format)) continue;
        Stream stream{&format, text(format, "format_id"), has(format, "vcodec"), has(format, "acodec")};
        if (!stream.picture && !stream.sound) continue;
        // The current engine marks a stream YouTube made larger than its source (its "-sr" ids).
        stream.upscaled = stream.picture && (stream.id.ends_with("-sr") || contains(text(format, "format_note"), "AI-upscaled"));
        const std::uint32_t width = side(format, "width");
        const std::uint32_t height = side(format, "height");
        stream.size_class = stream.picture ? picture_class(width, height) : 0;
        stream.pixels = static_cast<double>(width) * height;
        if (stream.picture && !stream.upscaled) original_class = std::max(original_class, stream.size_class);
        streams.push_back(std::move(stream));
    }
    // An enlarged picture shows no more than the original it was made from.
    for (auto& stream : streams) {
        if (stream.upscaled && original_class != 0) stream.size_class = original_class;
    }
    return streams;
}

bool is_drc(const Stream& stream) {
    return contains(stream.id, "-drc") || contains(text(*stream.format, "format_note"), "DRC");
}

// Sort keys: a higher one is better; the last of equals wins, as with yt-dlp's stable sort.
using Key = std::vector<double>;

double hidden_rank(const json& format) { return number(format, "preference").value_or(-1) < -1000 ? 0 : 1; }

// How good a stream's sound is. A stream that has a picture too carries a bitrate and YouTube
// quality of the whole, which say nothing of its sound: only its own audio figures count.
Key sound_key(const Stream& stream) {
    const json& format = *stream.format;
    const std::string codec = lower(text(format, "acodec"));
    Key key{is_drc(stream) ? 0.0 : 1.0,
            hidden_rank(format),
            number(format, "preference").value_or(-1),
            contains(lower(text(format, "format_note")), "original") ? 1.0 : 0.0,
            number(format, "language_preference").value_or(-1),
            up_to(rank(audio_codecs(), codec), aac_rank),
            // AAC-LC before the HE-AAC that YouTube gives its smallest streams.
            codec.starts_with("mp4a.40.5") || codec.starts_with("mp4a.40.29") ? 0.0 : 1.0};
    if (!stream.picture) key.push_back(number(format, "quality").value_or(-1));
    key.push_back(stream.picture ? first_number(format, {"abr"}) : first_number(format, {"abr", "tbr"}));
    key.push_back(number(format, "asr").value_or(-1));
    key.push_back(number(format, "audio_channels").value_or(-1));
    key.push_back(protocol_rank(format));
    return key;
}

double size_rank(const json& format) { return first_number(format, {"filesize", "filesize_approx"}); }

Key picture_key(const Stream& stream) {
    const json& format = *stream.format;
    return {hidden_rank(format),
            number(format, "preference").value_or(-1),
            rank(video_codecs(), lower(text(format, "vcodec"))) == h264_rank ? 1.0 : 0.0,
            stream.upscaled ? 0.0 : 1.0,
            // An HDR picture looks washed out on an ordinary screen, whatever its codec.
            is_sdr(format) ? 1.0 : 0.0,
            up_to(rank(video_codecs(), lower(text(format, "vcodec"))), h264_rank),
            stream.pixels,
            number(format, "fps").value_or(-1),
            number(format, "quality").value_or(-1),
            number(format, "source_preference").value_or(-1),
            protocol_rank(format),
            size_rank(format),
            first_number(format, {"tbr", "vbr"})};
}

const Stream* best(const std::vector<const Stream*>& candidates, Key (*key_of)(const Stream&)) {
    const Stream* chosen = nullptr;
    Key chosen_key;
    for (const Stream* candidate : candidates) {
        Key key = key_of(*candidate);
        if (!chosen || key >= chosen_key) {
            chosen = candidate;
            chosen_key = std::move(key);
        }
    }
    return chosen;
}

enum class Kind { video_only, audio_only, both };

std::vector<const Stream*> of_kind(const std::vector<Stream>& streams, Kind kind) {
    std::vector<const Stream*> found;
    for (const auto& stream : streams) {
        const bool fits = kind == Kind::video_only   ? stream.picture && !stream.sound
                          : kind == Kind::audio_only ? stream.sound && !stream.picture
                                                     : stream.picture && stream.sound;
        if (fits) found.push_back(&stream);
    }
    return found;
}

// The largest class up to `quality`, else the smallest above it; a picture of unknown size only
// when no size is known at all.
const Stream* best_picture(const std::vector<const Stream*>& pictures, std::uint16_t quality) {
    std::optional<std::uint32_t> below;
    std::optional<std::uint32_t> above;
    for (const Stream* stream : pictures) {
        const std::uint32_t size_class = stream->size_class;
        if (size_class == 0) continue;
        if (size_class <= quality) below = std::max(below.value_or(0), size_class);
        else above = std::min(above.value_or(UINT32_MAX), size_class);
    }
    const std::uint32_t target = below ? *below : above ? *above : 0;
    std::vector<const Stream*> in_class;
    for (const Stream* stream : pictures) {
        if (stream->size_class == target) in_class.push_back(stream);
    }
    return best(in_class, picture_key);
}

// Among the streams that carry the best sound, the smallest picture.
const Stream* smallest_with_best_sound(const std::vector<const Stream*>& streams) {
    const Stream* best_sound = best(streams, sound_key);
    if (!best_sound) return nullptr;
    const Key wanted = sound_key(*best_sound);
    const Stream* chosen = nullptr;
    auto smaller = [](const Stream& a, const Stream& b) {
        const auto order = [](const Stream& s) {
            return std::tuple(s.size_class, s.pixels, -protocol_rank(*s.format), first_number(*s.format, {"tbr"}));
        };
        return order(a) < order(b);
    };
    for (const Stream* stream : streams) {
        if (sound_key(*stream) == wanted && (!chosen || smaller(*stream, *chosen))) chosen = stream;
    }
    return chosen;
}

std::vector<const Stream*> chosen_streams(const std::vector<Stream>& streams, std::optional<std::uint16_t> quality) {
    const auto audio_only = of_kind(streams, Kind::audio_only);
    const auto both = of_kind(streams, Kind::both);
    if (!quality) {
        if (const Stream* sound = best(audio_only, sound_key)) return {sound};
        if (const Stream* muxed = smallest_with_best_sound(both)) return {muxed};
        return {};
    }
    const Stream* video = best_picture(of_kind(streams, Kind::video_only), *quality);
    const Stream* sound = best(audio_only, sound_key);
    if (video && sound) return {video, sound};
    if (const Stream* muxed = best_picture(both, *quality)) return {muxed};
    if (video) return {video};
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

VideoChoice choice_of(const std::vector<const Stream*>& chosen, std::optional<std::uint16_t> quality) {
    VideoChoice choice;
    choice.quality = quality;
    choice.audio_only = !quality;
    std::optional<std::uint64_t> total = chosen.empty() ? std::nullopt : std::optional<std::uint64_t>(0);
    for (const Stream* stream : chosen) {
        choice.format_ids.push_back(stream->id);
        choice.upscaled = choice.upscaled || (quality && stream->upscaled);
        const auto size = size_of(*stream->format);
        if (!size || !total) total = std::nullopt;
        else total = *size > UINT64_MAX - *total ? UINT64_MAX : *total + *size;
    }
    choice.estimated_bytes = total;
    // An id the download could not ask for by name leaves the pick to yt-dlp's sort.
    if (!std::ranges::all_of(choice.format_ids, is_format_id)) choice.format_ids.clear();
    return choice;
}

}  // namespace

bool is_download_quality(std::uint16_t quality) {
    return std::ranges::find(download_qualities, quality) != std::end(download_qualities);
}

std::vector<std::string> chosen_format_ids(const json& metadata, std::optional<std::uint16_t> quality) {
    const auto streams = streams_of(metadata);
    return choice_of(chosen_streams(streams, quality), quality).format_ids;
}

std::vector<VideoChoice> video_choices(const json& metadata) {
    const auto streams = streams_of(metadata);
    const bool picture = std::ranges::any_of(streams, [](const Stream& s) { return s.picture; });
    const bool sound = std::ranges::any_of(streams, [](const Stream& s) { return s.sound; });
    std::vector<VideoChoice> choices;
    for (const std::uint16_t quality : download_qualities) {
        const bool offered =
            picture && (quality == download_qualities[0] || std::ranges::any_of(streams, [&](const Stream& s) {
                            return s.picture && s.size_class == quality;
                        }));
        if (offered) choices.push_back(choice_of(chosen_streams(streams, quality), quality));
    }
    if (sound) choices.push_back(choice_of(chosen_streams(streams, std::nullopt), std::nullopt));
    return choices;
}

}  // namespace tovra
