#pragma once

// The JSON forms of the records that cross between the page and the backend.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "core/records.h"
#include "engine/automatic_update.h"
#include "engine/link_list.h"

namespace tovra {

// Decodes the page's request object. The error is a text naming the offending member; the
// dispatcher turns it into its argument rejection.
Expected<DownloadRequest, std::string> decode_download_request(const nlohmann::json& value);

// An optional text member: absent and null both give none, any type but a string is refused.
Expected<std::optional<std::string>, std::string> optional_string_member(const nlohmann::json& object,
                                                                         std::string_view member);

// Members in contract order, every member present, absent values and non-finite numbers null.
nlohmann::ordered_json to_json(const DownloadResult& result);
nlohmann::ordered_json to_json(const AppStatus& status);
nlohmann::ordered_json to_json(const VideoInfo& info);
nlohmann::ordered_json to_json(const DownloadProgress& progress);
nlohmann::ordered_json to_json(const EngineUpdateProgress& progress);
nlohmann::ordered_json to_json(const AutomaticUpdate& update);
nlohmann::ordered_json to_json(const PlaylistInfo& info);
nlohmann::ordered_json to_json(const PastedLinks& links);

}  // namespace tovra
