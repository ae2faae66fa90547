#pragma once

// Which of a video's streams a download fetches, worked out from yt-dlp's `formats` list. The
// download then asks yt-dlp for exactly these format ids (download_arguments.h), so what the
// preview shows is what is fetched, whichever engine runs.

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

// The format ids a download would fetch.
// A picture: the video-only stream of the largest size class up to `quality` (picture_class.h;
// the smallest class above it when nothing is that small), H.264 first within the class, then
// an original before one YouTube upscaled, SDR before HDR, the larger picture, the higher frame
// rate; with the best audio-only stream. Else the best stream that has both by the same order,
// else the picture alone.
// The sound (also beside a picture): never a DRC variant while another exists; the original
// language first (yt-dlp's `language_preference` and the "original" of its format note), then
// AAC, then quality. For the sound alone with no audio-only stream: the smallest picture among
// the streams that carry the best sound.
// An upscaled picture counts in the class of the largest original. Empty when nothing fits.
std::vector<std::string> chosen_format_ids(const nlohmann::json& metadata, std::optional<std::uint16_t> quality);

// 360 whenever there is a picture, and each other quality of which the video has a picture of
// that class; then the sound alone when there is sound. Each with the format ids it fetches
// (none when one of them is not an id yt-dlp can be asked for by name, is_format_id) and their
// summed size (`filesize`, else `filesize_approx`), none when one of them has no size.
std::vector<VideoChoice> video_choices(const nlohmann::json& metadata);

}  // namespace tovra
