#pragma once

// One yt-dlp run that answers a single JSON document: the preview's and the list's queries.

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/app_error.h"
#include "core/error_catalogue.h"
#include "platform/tool_command.h"

namespace tovra {

// A run that ran past `limit` or printed past query_output_limit fails as `failed` with why,
// one that could not start as `engine_missing`; an engine's own failure is classified as a
// download's is; output that is no JSON fails as `unreadable`.
Result<nlohmann::json> run_json_query(const EngineCommand& command, std::chrono::seconds limit,
                                      const CatalogueEntry& failed, const CatalogueEntry& unreadable);

}  // namespace tovra
