#pragma once

// What an update that was killed, or whose window was closed, leaves in the engine folder:
// its partial download ("yt-dlp.download-" and eight hex digits, tens of megabytes), its
// half-unpacked folder ("yt-dlp.unpack-…"), its scratch folder (".verify-…") and half-written
// records ("yt-dlp.json.tmp-" or "yt-dlp.previous.json.tmp-" and a number); and what earlier
// updates replaced: release folders ("yt-dlp-<version>", maybe with "-" and eight hex digits)
// that neither the current nor the previous record names, and a single file at a slot's name
// whose record now names a folder. Only those exact shapes go, a user's "yt-dlp-notes.txt" or
// "backup.json.tmp-old" never; and while a record cannot be read or names no usable engine, no
// release folder goes.
// Every tree is removed however deep it is.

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
