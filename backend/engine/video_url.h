#pragma once

// Checks that a pasted link points at a YouTube video or playlist and normalises it for yt-dlp.

#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace tovra {

// The list a link names. A mix is one YouTube keeps extending as it is played: it has no end.
struct ListLink {
    std::string id;
    bool endless_mix = false;

    bool operator==(const ListLink&) const = default;
};

enum class LinkKind { video, playlist };

struct YouTubeLink {
    LinkKind kind = LinkKind::video;
    // The link in its standard serialisation, as validate_video_url gives it.
    std::string url;
    // Empty for a playlist link.
    std::string video_id;
    // A playlist link always names one; a video link only when it carries a valid `list=`.
    std::optional<ListLink> list;
};

// A video link (watch, youtu.be, embed, shorts, live), with the list it carries if any, or a
// playlist link (youtube.com/playlist?list=ID on the bare, www., m. and music. hosts). The
// same URL rules as validate_video_url; a playlist link without a valid list id is an
// invalid_url error of its own.
Result<YouTubeLink> classify_youtube_link(std::string_view text);

// The link in its standard serialisation (scheme and host lower-cased, default port dropped,
// unsafe characters percent-encoded), query and fragment kept; otherwise an invalid_url
// error. Surrounding white space of any kind is ignored. A playlist link names no video.
Result<std::string> validate_video_url(std::string_view text);

// 6 to 32 characters, each an ASCII letter, digit, "_" or "-".
bool is_valid_video_id(std::string_view id);

// 2 to 64 characters of the same alphabet: "WL" and "LL" up to the 41 of an album's list.
bool is_valid_list_id(std::string_view id);

// The list's own page, which is what yt-dlp lists whatever link named the list.
std::string playlist_address(std::string_view list_id);

}  // namespace tovra
