#pragma once

// What an update that was killed, or whose window was closed, leaves in the engine folder:
// its partial download ("yt-dlp.download-…", tens of megabytes), its half-unpacked folder
// ("yt-dlp.unpack-…"), its scratch folder (".verify-…") and half-written records
// ("….json.tmp-…"); and what earlier updates replaced: release folders ("yt-dlp-…") that
// neither the current nor the previous record names, and a single file at a slot's name
// whose record now names a folder. Nothing else there is touched.

#include <filesystem>
#include <string_view>

namespace tovra {

// Whether a name in the engine folder is one of the killed update's leftovers.
bool is_update_leftover(std::string_view name);

// Removes them; the caller holds the engine folder (engine_folder_lock.h), so no running
// update owns them.
void remove_update_leftovers(const std::filesystem::path& folder);

// At start: removes them from the managed engine folder unless an update holds it right now,
// in this process or another.
void remove_engine_update_leftovers();

}  // namespace tovra
