#pragma once

// get_playlist_info: one flat yt-dlp listing of a playlist, mapped onto its entries.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/records.h"
#include "supply/tool_runner.h"

namespace tovra {

// The most entries a listing keeps; yt-dlp is asked for one more, to know whether it goes on.
inline constexpr std::size_t playlist_entry_limit = 5000;

// Given to an entry whose listing carries no usable title.
inline constexpr std::string_view untitled_entry = "فيديو بدون عنوان";

// Maps yt-dlp's flat description of the list `list_id`. An entry without an id of its own
// takes the one its YouTube link names; one with neither is left out and counted, as is a
// repeated id. Titles lose their control characters.
PlaylistInfo playlist_from_listing(const nlohmann::json& listing, std::string list_id, std::string webpage_url);

// Lists a playlist link, or the list a video link carries; a mix is refused as endless_mix.
// The run is stopped after `limit`, as a metadata query is, however much it has printed.
Result<PlaylistInfo> get_playlist_info(const AppHandle& app, std::string_view url,
                                       const std::optional<std::string>& sign_in_browser = std::nullopt,
                                       std::chrono::seconds limit = metadata_query_limit);

}  // namespace tovra
