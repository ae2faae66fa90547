#include "engine/playlist_listing.h"

#include <unordered_set>

#include "core/text.h"
#include "engine/engine_query.h"
#include "engine/sign_in_browser.h"
#include "engine/video_url.h"

namespace tovra {
namespace {

using nlohmann::json;

std::optional<std::string> string_member(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// The text as the page may show it: valid UTF-8, no control characters, no blank ends.
std::optional<std::string> clean_text(const std::optional<std::string>& raw) {
    if (!raw) return std::nullopt;
    std::string cleaned = text::remove_control_characters(text::decode_utf8_lossy(*raw));
    std::string trimmed(text::trim_white_space(cleaned));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// yt-dlp names the entry's video itself; a feed's entries (and other extractors') only link
// to it, and the id is then the one that link names.
std::optional<std::string> entry_id(const json& entry, const std::optional<std::string>& link) {
    if (auto id = string_member(entry, "id"); id && is_valid_video_id(*id)) return id;
    if (!link) return std::nullopt;
    auto named = classify_youtube_link(*link);
    if (!named || named->kind != LinkKind::video || !is_valid_video_id(named->video_id)) return std::nullopt;
    return named->video_id;
}

// YouTube lists a video it no longer shows under a bracketed title in place of its own, and
// marks the ones only some viewers may see with their availability.
std::optional<std::string> unavailable_reason(const json& entry, const std::optional<std::string>& title) {
    if (title == "[Private video]") return "private";
    if (title == "[Deleted video]" || title == "[Unavailable video]") return "deleted";
    const auto availability = string_member(entry, "availability");
    if (availability == "private") return "private";
    if (availability == "premium_only" || availability == "subscriber_only" || availability == "needs_auth") {
        return "sign_in";
    }
    if (string_member(entry, "live_status") == "is_upcoming") return "upcoming";
    return std::nullopt;
}

// The engine's failures are classified in a download's words; those a listing meets of its
// own are said of the list: one that is gone or private, or (the catch-all, which speaks of
// downloading and merging) one that could not be listed.
AppError listing_failure(AppError error) {
    const std::string lowered = text::ascii_lower(error.details.value_or(""));
    for (const char* phrase : {"playlist does not exist", "playlist is private", "playlist is unavailable"}) {
        if (lowered.find(phrase) != std::string::npos) return make_error(errors::playlist_unavailable, error.details);
    }
    if (error.code == errors::download_failed.code) return make_error(errors::playlist_failed, error.details);
    return error;
}

}  // namespace

PlaylistInfo playlist_from_listing(const json& listing, std::string list_id, std::string webpage_url) {
    PlaylistInfo info;
    info.id = std::move(list_id);
    info.webpage_url = std::move(webpage_url);
    info.title = info.id;
    if (!listing.is_object()) return info;
    if (auto title = clean_text(string_member(listing, "title"))) info.title = std::move(*title);
    info.channel = clean_text(string_member(listing, "channel"));
    if (!info.channel) info.channel = clean_text(string_member(listing, "uploader"));
    // Parsed JSON holds a non-negative integer as unsigned, a value built in code as signed.
    if (const auto count = listing.find("playlist_count");
        count != listing.end() && count->is_number_integer() && (count->is_number_unsigned() || *count >= 0)) {
        info.count = count->get<std::uint64_t>();
    }

    const auto entries = listing.find("entries");
    if (entries == listing.end() || !entries->is_array()) return info;
    std::unordered_set<std::string> seen;
    for (const json& entry : *entries) {
        if (info.entries.size() == playlist_entry_limit) {
            info.truncated = true;
            break;
        }
        if (!entry.is_object()) {
            ++info.without_id;
            continue;
        }
        const std::optional<std::string> link = string_member(entry, "url");
        std::optional<std::string> id = entry_id(entry, link);
        if (!id) {
            ++info.without_id;
            continue;
        }
        if (!seen.insert(*id).second) {
            ++info.duplicates;
            continue;
        }
        const std::optional<std::string> raw_title = string_member(entry, "title");
        PlaylistEntry kept;
        kept.reason = unavailable_reason(entry, raw_title);
        kept.available = !kept.reason;
        kept.title = clean_text(raw_title).value_or(std::string(untitled_entry));
        if (const auto duration = entry.find("duration"); duration != entry.end() && duration->is_number()) {
            kept.duration = duration->get<double>();
        }
        kept.url = "https://www.youtube.com/watch?v=" + *id;
        kept.id = std::move(*id);
        info.entries.push_back(std::move(kept));
    }
    // yt-dlp was asked for one past the limit: an entry beyond it means the list goes on,
    // even when repeats and entries without an id kept fewer.
    if (entries->size() > playlist_entry_limit || (info.count && *info.count > playlist_entry_limit)) {
        info.truncated = true;
    }
    return info;
}

Result<PlaylistInfo> get_playlist_info(const AppHandle& app, std::string_view url,
                                       const std::optional<std::string>& sign_in_browser,
                                       std::chrono::seconds limit) {
    auto link = classify_youtube_link(url);
    if (!link) return fail(std::move(link).error());
    if (!link->list) return fail(make_error(errors::invalid_url_no_list_id));
    if (link->list->endless_mix) return fail(make_error(errors::endless_mix));
    auto sign_in = sign_in_arguments(sign_in_browser);
    if (!sign_in) return fail(std::move(sign_in).error());

    auto command = engine_command(app);
    if (!command) return fail(std::move(command).error());
    // The list's own page, whatever link named it: a watch link would list its video alone.
    std::string address = playlist_address(link->list->id);
    command->arguments = {"--ignore-config", "--flat-playlist", "--yes-playlist", "--dump-single-json",
                          "--no-warnings",   "--playlist-end",  std::to_string(playlist_entry_limit + 1)};
    command->arguments.insert(command->arguments.end(), sign_in->begin(), sign_in->end());
    command->arguments.push_back(address);

    auto listing = run_json_query(*command, limit, errors::playlist_failed, errors::playlist_unreadable);
    if (!listing) return fail(listing_failure(std::move(listing).error()));
    if (!listing->is_object()) return fail(make_error(errors::playlist_unreadable, "not an object"));
    return playlist_from_listing(*listing, link->list->id, std::move(address));
}

}  // namespace tovra
