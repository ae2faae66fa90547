#pragma once

// get_video_info: one yt-dlp metadata run mapped onto the preview record.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/records.h"
#include "engine/video_url.h"

namespace tovra {

// Maps yt-dlp's description of a video; fails when it names no video id.
Result<VideoInfo> video_info_from_metadata(const nlohmann::json& metadata, std::string webpage_url);

// What the preview says of the list a video link carries: a mix is named with its refusal.
std::optional<CarriedList> carried_list(const std::optional<ListLink>& list);

// With a browser, yt-dlp reads that browser's sign-in (sign_in_browser.h).
Result<VideoInfo> get_video_info(const AppHandle& app, std::string_view url,
                                 const std::optional<std::string>& sign_in_browser = std::nullopt);

}  // namespace tovra
