#pragma once

// The records that cross between the page and the backend. Their JSON forms belong to the
// shell (shell/contract.h), the only layer that speaks to the page.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovra {

// A subtitle track of a video: yt-dlp's language key ("ar", "en-US"), the name the video gives
// it, and whether YouTube made it by itself.
struct SubtitleTrack {
    std::string lang;
    std::string name;
    bool automatic = false;

    bool operator==(const SubtitleTrack&) const = default;
};

struct DownloadRequest {
    std::string url;
    std::string title;
    std::string video_id;
    // Absent for the sound alone, which has no use for it: then 0.
    std::uint16_t quality = 0;
    std::string output_dir;
    std::optional<std::uint64_t> estimated_bytes;
    // yt-dlp's name of the browser whose sign-in to use; none reads no browser.
    std::optional<std::string> sign_in_browser;
    // The sound alone, as an M4A file; `quality` is then not used.
    bool audio_only = false;
    // The streams the preview chose (VideoChoice::format_ids); none leaves the pick to yt-dlp's sort.
    std::vector<std::string> format_ids{};
    // The title, channel, date, description, link, chapters and cover inside the file.
    bool embed_metadata = true;
    // The subtitle tracks to put inside an MP4; the sound alone takes none.
    std::vector<SubtitleTrack> subtitles;
    // The place in a list whose files are numbered in its order ("01 - …"), and the list's
    // length, which sets the width of the number; none names the file as a single video.
    std::optional<std::uint32_t> file_number{};
    std::uint32_t file_count = 0;

    bool operator==(const DownloadRequest&) const = default;
};

struct DownloadResult {
    std::string file_path;
    // What was asked for but is not inside the file: the subtitles' language keys, the cover.
    std::vector<std::string> missing_subtitles;
    bool missing_cover = false;
};

struct AppStatus {
    std::string download_dir;
    std::string engine_version;
    std::string app_version;
    // Days since the engine's release date; nothing when its version is not a date.
    std::optional<std::int64_t> engine_age_days;
    // yt-dlp's names of the browsers found on this machine.
    std::vector<std::string> sign_in_browsers;
};

// One thing the video can be downloaded as: a picture of up to `quality` lines with its sound,
// or (no quality) the sound alone; the size of the streams that download would fetch.
struct VideoChoice {
    std::optional<std::uint16_t> quality;
    bool audio_only = false;
    std::optional<std::uint64_t> estimated_bytes;
    // yt-dlp's ids of the streams this choice fetches: a picture and a sound, or one of them.
    std::vector<std::string> format_ids{};
    // The picture is one YouTube enlarged by itself from a smaller original.
    bool upscaled = false;

    bool operator==(const VideoChoice&) const = default;
};

// The list a video link carries. A mix has no end and is not offered as a list: `refusal`
// is then why.
struct CarriedList {
    std::string id;
    std::optional<std::string> refusal_code;
    std::optional<std::string> refusal_message;

    bool operator==(const CarriedList&) const = default;
};

struct VideoInfo {
    std::string id;
    std::string title;
    std::optional<std::string> channel;
    std::optional<double> duration;
    std::optional<std::string> thumbnail;
    std::optional<std::uint64_t> filesize_approx;
    std::string webpage_url;
    std::vector<VideoChoice> choices;
    // Its own tracks, then the automatic ones; and the language it is spoken in, when known.
    std::vector<SubtitleTrack> subtitles;
    std::optional<std::string> language;
    // The list the link carries besides the video, if any.
    std::optional<CarriedList> list{};

    bool operator==(const VideoInfo&) const = default;
};

// One entry of a listed playlist. An unavailable one says why: "private", "deleted",
// "sign_in" (members, premium or age-restricted) or "upcoming" (not yet published).
struct PlaylistEntry {
    std::string id;
    std::string title;
    std::optional<double> duration;
    bool available = true;
    std::optional<std::string> reason;
    // The video's own link, what a download of it is handed.
    std::string url;

    bool operator==(const PlaylistEntry&) const = default;
};

struct PlaylistInfo {
    std::string id;
    std::string title;
    std::optional<std::string> channel;
    // What YouTube says the list holds, which may count entries not listed here.
    std::optional<std::uint64_t> count;
    std::vector<PlaylistEntry> entries;
    // Entries that named no video and were left out, and repeats of an id listed once.
    std::uint64_t without_id = 0;
    std::uint64_t duplicates = 0;
    // The list goes on past the entries kept (at most playlist_entry_limit).
    bool truncated = false;
    std::string webpage_url;

    bool operator==(const PlaylistInfo&) const = default;
};

struct DownloadProgress {
    std::string stage;
    std::optional<double> percent;
    std::optional<std::string> downloaded;
    std::optional<std::string> total;
    std::optional<std::string> speed;
    std::optional<std::string> eta;
    std::optional<std::string> message;

    bool operator==(const DownloadProgress&) const = default;
};

// How far an engine update has got: "checking" (the signed checksum list), "downloading"
// (the executable, `downloaded` of `total` bytes) or "verifying" (its hash and --version).
struct EngineUpdateProgress {
    std::string stage;
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;

    bool operator==(const EngineUpdateProgress&) const = default;
};

}  // namespace tovra
