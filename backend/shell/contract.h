#pragma once

// The JSON forms of the records that cross between the page and the backend.

#include <string>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "core/records.h"
#include "engine/update/automatic_update.h"

namespace tovra {

// Decodes the page's request object. The error is a text naming the offending member; the
// dispatcher turns it into its argument rejection.
Expected<DownloadRequest, std::string> decode_download_request(const nlohmann::json& value);

// Members in contract order, every member present, absent values and non-finite numbers null.
nlohmann::ordered_json to_json(const DownloadResult& result);
nlohmann::ordered_json to_json(const AppStatus& status);
nlohmann::ordered_json to_json(const VideoInfo& info);
nlohmann::ordered_json to_json(const DownloadProgress& progress);
nlohmann::ordered_json to_json(const EngineUpdateProgress& progress);
nlohmann::ordered_json to_json(const AutomaticUpdate& update);

}  // namespace tovra
