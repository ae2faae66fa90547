#pragma once

// Which of a video's streams a download fetches, worked out from yt-dlp's `formats` list by the
// same order that the download's format sort asks yt-dlp for (download_arguments.h), so the
// preview can tell each choice's size before anything is fetched.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/records.h"

namespace tovra {

// The qualities a download may ask for, smallest first.
inline constexpr std::uint16_t download_qualities[] = {360, 480, 720, 1080};

bool is_download_quality(std::uint16_t quality);

// The format ids a download would fetch: for a picture, the best video-only stream whose short
// side is the largest up to `quality` (H.264 first among those) with the best audio-only stream
// (AAC first), else the best stream that has both, else the best picture alone; for the sound
// alone, the best audio-only stream, else the best stream with sound. Empty when nothing fits.
std::vector<std::string> chosen_format_ids(const nlohmann::json& metadata, std::optional<std::uint16_t> quality);

// The video qualities the video has (a quality counts when some picture's short side reaches
// it; 360 whenever there is a picture), then the sound alone when there is sound; each with the
// summed size of the streams its download would fetch, none when one of them has no size.
std::vector<VideoChoice> video_choices(const nlohmann::json& metadata);

}  // namespace tovra
