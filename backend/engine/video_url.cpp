/*
 * Sorts a pasted link into a video or a playlist and hands back its normalised address with the
 * ids found in it. The text is trimmed and parsed, then checked for scheme, credentials and port,
 * then for host, and only then are ids read from the path or query. The first check that fails
 * decides the error. The video-only check runs the same classification and then turns playlists
 * away, so both accept the same video links.
 */
#include "engine/video_url.h"

#include <optional>

#include "core/text.h"
#include "url/form_urlencoded.h"
#include "url/url.h"

namespace tovra {
namespace {

// Music's host serves playlists only here: its watch links stay refused as before.
enum class HostRole { short_link, main, music };

// Compares whole names, so a longer host that merely contains a known one gets no role. The host
// must already be lower-cased by the caller.
std::optional<HostRole> host_role(const std::string& host) {
    if (host == short_link_host) return HostRole::short_link;
    const std::string main_host(main_video_host);
    if (host == main_host || host == "m." + main_host || host == "www." + main_host) return HostRole::main;
    if (host == "music." + main_host) return HostRole::music;
    return std::nullopt;
}

// The first match wins when a name is repeated. A name present without a value gives an empty
// string, not nullopt, and the id length checks then refuse it.
std::optional<std::string> query_value(const url::Url& link, std::string_view name) {
    for (auto& [key, value] : url::parse_form_urlencoded(link.query.value_or(""))) {
        if (key == name) return value;
    }
    return std::nullopt;
}

// youtu.be/<id>: the first path segment as written (still percent-encoded).
std::optional<std::string> short_link_id(const url::Url& link) {
    const auto& segments = link.path_segments();
    if (segments.empty()) return std::nullopt;
    return segments.front();
}

// youtube.com/watch?v=<id>, or /embed/<id>, /shorts/<id>, /live/<id>.
std::optional<std::string> main_host_id(const url::Url& link) {
    if (link.pathname() == "/watch") return query_value(link, "v");
    const auto& segments = link.path_segments();
    // Segments after the id are ignored: /shorts/abcdef/x gives "abcdef".
    if (segments.size() >= 2 && (segments[0] == "embed" || segments[0] == "shorts" || segments[0] == "live")) {
        return segments[1];
    }
    return std::nullopt;
}

// Mixes are "RD" followed by what they grew from; an album's radio list ("RDCLAK5uy_…") is
// the one kind under that prefix with a fixed end.
bool is_endless_mix(std::string_view id) { return id.starts_with("RD") && !id.starts_with("RDCLAK5uy_"); }

std::optional<ListLink> carried_list(const url::Url& link) {
    auto id = query_value(link, "list");
    if (!id || !is_valid_list_id(*id)) return std::nullopt;
    // Worked out before the return, because the braces are evaluated left to right and the id has
    // been moved from by then.
    const bool endless = is_endless_mix(*id);
    return ListLink{std::move(*id), endless};
}

bool id_alphabet(std::string_view id) {
    for (char c : id) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

}  // namespace

bool is_valid_video_id(std::string_view id) { return id.size() >= 6 && id.size() <= 32 && id_alphabet(id); }

// The alphabet has no "&", "=", "#" or "%", so an id that passes can go into a query unescaped, as
// playlist_address does.
bool is_valid_list_id(std::string_view id) { return id.size() >= 2 && id.size() <= 64 && id_alphabet(id); }

std::string playlist_address(std::string_view list_id) {
    return "https://www.youtube.com/playlist?list=" + std::string(list_id);
}

Result<YouTubeLink> classify_youtube_link(std::string_view text) {
    auto parsed = url::parse_absolute(text::trim_white_space(text));
    if (!parsed) return fail(make_error(errors::invalid_url_malformed, std::move(parsed.error())));
    const url::Url& link = *parsed;

    if ((link.scheme != "https" && link.scheme != "http") || !link.username.empty() || !link.password.empty() ||
        link.port) {
        return fail(make_error(errors::invalid_url_protocol));
    }

    const std::string host = text::ascii_lower(link.host_text());
    const std::optional<HostRole> role = host_role(host);
    if (!role) return fail(make_error(errors::invalid_url_host));

    // Must come before the music refusal below, or music playlists would be refused with its watch
    // links.
    if (*role != HostRole::short_link && link.pathname() == "/playlist") {
        auto list = carried_list(link);
        if (!list) return fail(make_error(errors::invalid_url_no_list_id));
        return YouTubeLink{LinkKind::playlist, link.href(), "", std::move(list)};
    }
    if (*role == HostRole::music) return fail(make_error(errors::invalid_url_host));

    const std::optional<std::string> id = *role == HostRole::short_link ? short_link_id(link) : main_host_id(link);
    if (!id || !is_valid_video_id(*id)) return fail(make_error(errors::invalid_url_no_video_id));
    // A malformed list= does not fail a video link; the list is just left empty.
    return YouTubeLink{LinkKind::video, link.href(), *id, carried_list(link)};
}

Result<std::string> validate_video_url(std::string_view text) {
    auto link = classify_youtube_link(text);
    if (!link) return fail(std::move(link).error());
    if (link->kind != LinkKind::video) return fail(make_error(errors::invalid_url_no_video_id));
    return std::move(link->url);
}

}  // namespace tovra
