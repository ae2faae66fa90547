/*
 * Turns a video link into the details shown before a download. The link is classified first, then
 * yt-dlp is asked for one JSON document, and the fields are picked from it, with streams and
 * subtitles left to their own readers. Only a missing id makes readable metadata fail; other
 * absent or mistyped fields are left out or given a default.
 */
#include "engine/video_metadata.h"

#include "engine/engine_query.h"
#include "engine/sign_in_browser.h"
#include "engine/stream_choice.h"
#include "engine/subtitle_tracks.h"
#include "supply/tool_runner.h"
#include "engine/video_url.h"

namespace tovra {
namespace {

using nlohmann::json;

// The pointer leads into `object` and lasts only as long as it does. A key whose value is JSON
// null still gives a pointer, not nullptr.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> string_value(const json* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// The first key present wins, even when its value turns out unusable.
const json* first_present(const json& object, const char* preferred, const char* fallback) {
    // So "channel": null yields no channel even when "uploader" holds a name.
    const json* value = member(object, preferred);
    return value != nullptr ? value : member(object, fallback);
}

}  // namespace

// An endless mix does not fail the video: its id is carried along with the error's code and
// message.
std::optional<CarriedList> carried_list(const std::optional<ListLink>& list) {
    if (!list) return std::nullopt;
    if (!list->endless_mix) return CarriedList{list->id, std::nullopt, std::nullopt};
    return CarriedList{list->id, std::string(errors::endless_mix.code), std::string(errors::endless_mix.message)};
}

Result<VideoInfo> video_info_from_metadata(const json& metadata, std::string webpage_url) {
    VideoInfo info;
    info.id = string_value(member(metadata, "id")).value_or("");
    // The default replaces a missing or non-string title; an empty string stays empty.
    info.title = string_value(member(metadata, "title")).value_or("فيديو بدون عنوان");
    if (info.id.empty()) return fail(make_error(errors::metadata_failed));

    if (auto thumbnail = string_value(member(metadata, "thumbnail")); thumbnail && thumbnail->starts_with("https://")) {
        info.thumbnail = std::move(thumbnail);
    }
    info.channel = string_value(first_present(metadata, "channel", "uploader"));
    // An unsigned JSON integer is exactly "0 to 2^64-1 without fraction or exponent".
    if (const json* size = first_present(metadata, "filesize_approx", "filesize"); size && size->is_number_unsigned()) {
        info.filesize_approx = size->get<std::uint64_t>();
    }
    if (const json* duration = member(metadata, "duration"); duration && duration->is_number()) {
        info.duration = duration->get<double>();
    }
    info.webpage_url = std::move(webpage_url);
    info.choices = video_choices(metadata);
    info.subtitles = subtitle_tracks(metadata);
    info.language = spoken_language(metadata);
    return info;
}

Result<VideoInfo> get_video_info(const AppHandle& app, std::string_view url,
                                 const std::optional<std::string>& sign_in_browser) {
    auto classified = classify_youtube_link(url);
    if (!classified) return fail(std::move(classified).error());
    if (classified->kind != LinkKind::video) return fail(make_error(errors::invalid_url_no_video_id));
    const std::optional<CarriedList> list = carried_list(classified->list);
    // From here on the classifier's URL is used, not the text that was passed in.
    std::string link = std::move(classified->url);
    // Settled before the engine is looked up, so an unusable browser choice fails without starting
    // a process.
    auto sign_in = sign_in_arguments(sign_in_browser);
    if (!sign_in) return fail(std::move(sign_in).error());

    auto command = engine_command(app);
    if (!command) return fail(std::move(command).error());
    // The user's own yt-dlp configuration must not change the output, and a link that also names a
    // list must still describe one video.
    command->arguments = {"--ignore-config", "--no-playlist", "--skip-download", "--dump-single-json", "--no-warnings"};
    command->arguments.insert(command->arguments.end(), sign_in->begin(), sign_in->end());
    // Copied, because `link` is moved into the result below.
    command->arguments.push_back(link);

    auto metadata = run_json_query(*command, metadata_query_limit, errors::metadata_failed, errors::metadata_unreadable);
    if (!metadata) return fail(std::move(metadata).error());
    auto info = video_info_from_metadata(*metadata, std::move(link));
    // The metadata reader knows nothing of the list, so it is attached here, and only on success.
    if (info) info->list = list;
    return info;
}

}  // namespace tovra
