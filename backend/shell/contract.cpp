/*
 * Translates between the page's JSON and the backend's records. Incoming requests go through
 * decode_download_request, which checks member by member and stops at the first one it refuses,
 * with a text that names it; the small helpers above it share the type tests and the wording.
 * Outgoing records go through the to_json overloads, which write into ordered_json so that members
 * keep the order they are listed in. Absent optional values are written as null and not left out,
 * so the page finds the same members every time.
 */
#include "shell/contract.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/download_arguments.h"
#include "engine/subtitle_tracks.h"

namespace tovra {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Names a value's type for a refusal. The library's type_name says "number" for every number,
// which would not explain why 720.5 or -1 was refused, so those two cases get their own words.
const char* json_type_name(const json& value) {
    if (value.is_number_float()) return "a fractional number";
    // The unsigned test has to come before the read as int64: 18446744073709551615 would otherwise
    // turn into -1 and be called negative.
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0) {
        return "a negative integer";
    }
    return value.type_name();
}

// For example, a `title` of null gives "member `title`: expected a string, found null".
std::string wrong_type(std::string_view member, std::string_view expected, const json& value) {
    return "member `" + std::string(member) + "`: expected " + std::string(expected) + ", found " +
           json_type_name(value);
}

// JSON parsed from text holds non-negative integers as unsigned, but values built in code may
// hold them as signed; both count.
std::optional<std::uint64_t> non_negative_integer(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // Reached by signed integers only, and the sign is checked before the conversion, as -1 would
    // become a huge unsigned number.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
    return std::nullopt;
}

// A required text member: absent and null are both refused, each with its own message, while an
// empty string passes.
Expected<std::string, std::string> string_member(const json& object, std::string_view member) {
    const auto found = object.find(member);
    if (found == object.end()) return fail("missing member `" + std::string(member) + "`");
    if (!found->is_string()) return fail(wrong_type(member, "a string", *found));
    return found->get<std::string>();
}

// Writes null for none, so the member itself stays in the object.
template <class T>
ordered_json optional_json(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// JSON has no way to write NaN or infinity, so they become null just like an absent number.
ordered_json finite_or_null(const std::optional<double>& value) {
    return value && std::isfinite(*value) ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json choices_json(const std::vector<VideoChoice>& choices) {
    // Started as an explicit array because a default JSON value is null; with no choices the page
    // gets [] and can still loop over it.
    ordered_json list = ordered_json::array();
    for (const auto& choice : choices) {
        list.push_back(ordered_json{{"quality", optional_json(choice.quality)},
                                    {"audioOnly", choice.audio_only},
                                    {"estimatedBytes", optional_json(choice.estimated_bytes)},
                                    {"formatIds", choice.format_ids},
                                    {"upscaled", choice.upscaled}});
    }
    return list;
}

ordered_json subtitles_json(const std::vector<SubtitleTrack>& tracks) {
    ordered_json list = ordered_json::array();
    for (const auto& track : tracks) {
        list.push_back(ordered_json{{"lang", track.lang}, {"name", track.name}, {"automatic", track.automatic}});
    }
    return list;
}

// `{"id", "error"}`: the error null, or why the list is not offered (a mix).
ordered_json list_json(const std::optional<CarriedList>& list) {
    if (!list) return nullptr;
    ordered_json error = nullptr;
    // Without a refusal code the error stays null, and a refusal message on its own is not passed
    // on. With a code, the message may still be null.
    if (list->refusal_code) {
        error = ordered_json{{"code", *list->refusal_code}, {"message", optional_json(list->refusal_message)}};
    }
    return ordered_json{{"id", list->id}, {"error", std::move(error)}};
}

// Far beyond the longest list a listing takes; five digits keep every number's width known.
constexpr std::uint64_t max_list_length = 99999;

// More than a video could sensibly carry, and short enough for any command line.
constexpr std::size_t max_subtitle_tracks = 16;

// `[{"lang": "ar", "automatic": false}, …]`, or null/absent for none. A language that is no
// plain key is refused: it would reach yt-dlp as an expression.
Expected<std::vector<SubtitleTrack>, std::string> subtitles_member(const json& object) {
    std::vector<SubtitleTrack> tracks;
    const auto found = object.find("subtitles");
    if (found == object.end() || found->is_null()) return tracks;
    if (!found->is_array()) return fail(wrong_type("subtitles", "an array or null", *found));
    // Sixteen tracks pass and seventeen are refused. The size is checked before any item is looked
    // at.
    if (found->size() > max_subtitle_tracks) {
        return fail("member `subtitles`: more than " + std::to_string(max_subtitle_tracks) + " tracks");
    }
    for (const auto& item : *found) {
        if (!item.is_object()) return fail(wrong_type("subtitles", "an array of objects", item));
        auto lang = string_member(item, "lang");
        // The inner text names only `lang`, so the outer member is put in front: "member
        // `subtitles`: missing member `lang`".
        if (!lang) return fail("member `subtitles`: " + std::move(lang).error());
        if (!is_subtitle_key(*lang)) return fail("member `subtitles`: `lang` is not a language key");
        // The page's request carries no display name, so the name stays empty; automatic is false
        // unless the item says otherwise.
        SubtitleTrack track{std::move(lang).value(), "", false};
        if (const auto automatic = item.find("automatic"); automatic != item.end() && !automatic->is_null()) {
            // One bad item refuses the whole list, so tracks already collected are dropped with
            // it.
            if (!automatic->is_boolean()) return fail(wrong_type("subtitles.automatic", "a boolean or null", *automatic));
            track.automatic = automatic->get<bool>();
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

}  // namespace

// Returns a complete request or the first refusal, never a partly filled request. The order
// matters in one place: audioOnly is decoded before quality, because it decides whether quality
// may be missing.
Expected<DownloadRequest, std::string> decode_download_request(const json& value) {
    if (!value.is_object()) return fail("expected an object, found " + std::string(json_type_name(value)));
    DownloadRequest request;
    // These four texts are required. Each name is paired with the field it fills, so a further
    // required text needs only another pair.
    for (auto [member, target] : {std::pair{"url", &request.url}, std::pair{"title", &request.title},
                                  std::pair{"videoId", &request.video_id},
                                  std::pair{"outputDir", &request.output_dir}}) {
        auto text = string_member(value, member);
        if (!text) return fail(std::move(text).error());
        *target = std::move(text).value();
    }

    // Absent and null both leave the field as DownloadRequest initialises it.
    if (const auto audio_only = value.find("audioOnly"); audio_only != value.end() && !audio_only->is_null()) {
        if (!audio_only->is_boolean()) return fail(wrong_type("audioOnly", "a boolean or null", *audio_only));
        request.audio_only = audio_only->get<bool>();
    }
    // The sound alone has no use for a quality, so it may come without one.
    const auto quality = value.find("quality");
    // Only a missing quality is excused for sound alone. A quality that is present must be valid
    // even then, so null is refused here, unlike in the optional members.
    if (quality == value.end()) {
        if (!request.audio_only) return fail("missing member `quality`");
    } else {
        // Only a JSON integer qualifies: 720.0 and -1 are refused along with 720.5.
        const auto height = non_negative_integer(*quality);
        // The range is checked on the 64-bit value, before the cast below: 65536 would otherwise
        // wrap to 0.
        if (!height || *height > std::numeric_limits<std::uint16_t>::max()) {
            // A height exists at this point only when the number was too large, so 70000 ends in
            // "found number out of range", while -1 ends in "found a negative integer".
            return fail(wrong_type("quality", "an integer from 0 to 65535", *quality) + (height ? " out of range" : ""));
        }
        request.quality = static_cast<std::uint16_t>(*height);
    }

    const auto estimate = value.find("estimatedBytes");
    if (estimate != value.end() && !estimate->is_null()) {
        request.estimated_bytes = non_negative_integer(*estimate);
        // Tests whether a value was decoded, not the value itself, so an estimate of 0 is
        // accepted.
        if (!request.estimated_bytes) {
            return fail(wrong_type("estimatedBytes", "a non-negative integer or null", *estimate));
        }
    }
    if (const auto ids = value.find("formatIds"); ids != value.end() && !ids->is_null()) {
        // Each id becomes part of yt-dlp's format expression, where "/" or "+" would ask for others.
        const bool valid = ids->is_array() && ids->size() <= 2 && std::ranges::all_of(*ids, [](const json& id) {
            return id.is_string() && is_format_id(id.get<std::string>());
        });
        if (!valid) return fail(wrong_type("formatIds", "null or an array of up to two format ids", *ids));
        for (const auto& id : *ids) request.format_ids.push_back(id.get<std::string>());
    }
    if (const auto embed = value.find("embedMetadata"); embed != value.end() && !embed->is_null()) {
        if (!embed->is_boolean()) return fail(wrong_type("embedMetadata", "a boolean or null", *embed));
        request.embed_metadata = embed->get<bool>();
    }
    auto subtitles = subtitles_member(value);
    if (!subtitles) return fail(std::move(subtitles).error());
    request.subtitles = std::move(subtitles).value();
    // Comes back as none for an absent or null browser; the error text already names the member.
    auto browser = optional_string_member(value, "signInBrowser");
    if (!browser) return fail(std::move(browser).error());
    request.sign_in_browser = std::move(browser).value();
    // A list's place: from 1 up to the list's length, which may come with it.
    if (const auto number = value.find("fileNumber"); number != value.end() && !number->is_null()) {
        const auto place = non_negative_integer(*number);
        // Places count from 1, so 0 is refused along with anything above 99999. A missing place
        // stays unset.
        if (!place || *place == 0 || *place > max_list_length) {
            return fail(wrong_type("fileNumber", "an integer from 1 to " + std::to_string(max_list_length), *number));
        }
        // The limit of 99999 fits in 32 bits, so the cast keeps the number unchanged.
        request.file_number = static_cast<std::uint32_t>(*place);
    }
    if (const auto count = value.find("fileCount"); count != value.end() && !count->is_null()) {
        const auto length = non_negative_integer(*count);
        // Unlike the place, a length of 0 is accepted.
        if (!length || *length > max_list_length) {
            return fail(wrong_type("fileCount", "an integer from 0 to " + std::to_string(max_list_length), *count));
        }
        request.file_count = static_cast<std::uint32_t>(*length);
    }
    return request;
}

// A value that is not an object at all also gives none, so a caller may pass its arguments without
// checking their type first. An empty string counts as a value and is returned as one.
Expected<std::optional<std::string>, std::string> optional_string_member(const json& object, std::string_view member) {
    if (!object.is_object()) return std::optional<std::string>();
    const auto found = object.find(member);
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return fail(wrong_type(member, "a string or null", *found));
    return std::optional<std::string>(found->get<std::string>());
}

ordered_json to_json(const DownloadResult& result) {
    return ordered_json{{"filePath", result.file_path},
                        {"missingSubtitles", result.missing_subtitles},
                        {"missingCover", result.missing_cover}};
}

ordered_json to_json(const AppStatus& status) {
    return ordered_json{{"downloadDir", status.download_dir},
                        {"engineVersion", status.engine_version},
                        {"appVersion", status.app_version},
                        {"engineAgeDays", optional_json(status.engine_age_days)},
                        {"signInBrowsers", status.sign_in_browsers}};
}

// The version is null when the update reports none; the outcome is always written as text.
ordered_json to_json(const AutomaticUpdate& update) {
    return ordered_json{{"outcome", std::string(update.outcome)}, {"version", optional_json(update.version)}};
}

// An unknown total is written as null, so the page can tell it from a total of 0.
ordered_json to_json(const EngineUpdateProgress& progress) {
    return ordered_json{{"stage", progress.stage},
                        {"downloaded", progress.downloaded},
                        {"total", optional_json(progress.total)}};
}

// The duration is the one number here that goes through finite_or_null, and the lists inside are
// built by the helpers above. A video without a carried list has a null `list`, while one whose
// list is refused has an object with its `error` filled.
ordered_json to_json(const VideoInfo& info) {
    return ordered_json{{"id", info.id},
                        {"title", info.title},
                        {"channel", optional_json(info.channel)},
                        {"duration", finite_or_null(info.duration)},
                        {"thumbnail", optional_json(info.thumbnail)},
                        {"filesizeApprox", optional_json(info.filesize_approx)},
                        {"webpageUrl", info.webpage_url},
                        {"choices", choices_json(info.choices)},
                        {"subtitles", subtitles_json(info.subtitles)},
                        {"language", optional_json(info.language)},
                        {"list", list_json(info.list)}};
}

// Entries keep the order they have in the record, including those marked unavailable, whose
// `reason` can tell the page why. The finished array is moved into the result, which saves copying
// a long list.
ordered_json to_json(const PlaylistInfo& info) {
    ordered_json entries = ordered_json::array();
    for (const auto& entry : info.entries) {
        entries.push_back(ordered_json{{"id", entry.id},
                                       {"title", entry.title},
                                       {"duration", finite_or_null(entry.duration)},
                                       {"available", entry.available},
                                       {"reason", optional_json(entry.reason)},
                                       {"url", entry.url}});
    }
    return ordered_json{{"id", info.id},
                        {"title", info.title},
                        {"channel", optional_json(info.channel)},
                        {"count", optional_json(info.count)},
                        {"entries", std::move(entries)},
                        {"withoutId", info.without_id},
                        {"duplicates", info.duplicates},
                        {"truncated", info.truncated},
                        {"webpageUrl", info.webpage_url}};
}

// Sorts nothing itself: the three groups are already separate in the record and are written as
// three arrays, each [] when empty.
ordered_json to_json(const PastedLinks& links) {
    ordered_json videos = ordered_json::array();
    for (const auto& video : links.videos) {
        // Null unless the video's link also names a list, in which case the page gets its id and
        // whether it is an endless mix.
        ordered_json list = nullptr;
        if (video.list) list = ordered_json{{"id", video.list->id}, {"endlessMix", video.list->endless_mix}};
        videos.push_back(ordered_json{{"url", video.url}, {"id", video.id}, {"list", std::move(list)}});
    }
    ordered_json lists = ordered_json::array();
    for (const auto& list : links.lists) lists.push_back(ordered_json{{"url", list.url}, {"id", list.id}});
    ordered_json invalid = ordered_json::array();
    for (const auto& link : links.invalid) {
        // The pasted text goes back beside its error, so the page can show which piece was not
        // understood.
        invalid.push_back(ordered_json{{"text", link.text}, {"error", to_json(link.error)}});
    }
    return ordered_json{{"videos", std::move(videos)},
                        {"lists", std::move(lists)},
                        {"invalid", std::move(invalid)},
                        {"duplicates", links.duplicates}};
}

// Every member but the stage may be null, so the page has to expect a progress report without a
// percent, total or speed. A percent that is NaN or infinite arrives as null too.
ordered_json to_json(const DownloadProgress& progress) {
    return ordered_json{{"stage", progress.stage},
                        {"percent", finite_or_null(progress.percent)},
                        {"downloaded", optional_json(progress.downloaded)},
                        {"total", optional_json(progress.total)},
                        {"speed", optional_json(progress.speed)},
                        {"eta", optional_json(progress.eta)},
                        {"message", optional_json(progress.message)}};
}

}  // namespace tovra
