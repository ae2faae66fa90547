#include "supply/update_leftovers.h"

#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "supply/engine_folder_lock.h"
#include "supply/managed_engine.h"

namespace tovra {

namespace fs = std::filesystem;

bool is_update_leftover(std::string_view name) {
    return name.starts_with("yt-dlp.download-") || name.starts_with("yt-dlp.unpack-") || name.starts_with(".verify-") ||
           name.find(".json.tmp-") != std::string_view::npos;
}

void remove_update_leftovers(const fs::path& folder) {
    // The folders the records name stay, whether or not their engine is usable right now.
    std::set<std::string> named;
    std::vector<fs::path> found;
    for (const fs::path& slot : {folder / "yt-dlp", folder / "yt-dlp.previous"}) {
        const auto record = read_engine_record(slot);
        if (!record || record->form != EngineForm::folder) continue;
        named.insert(record->folder);
        std::error_code ignored;
        if (fs::symlink_status(slot, ignored).type() != fs::file_type::not_found) found.push_back(slot);
    }
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (auto entry = fs::begin(entries); !error && entry != fs::end(entries); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const bool old_release = name.starts_with("yt-dlp-") && !named.contains(name);
        if (is_update_leftover(name) || old_release) found.push_back(entry->path());
    }
    for (const auto& path : found) {
        // A link among them goes without what it points to.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

void remove_engine_update_leftovers() {
    const fs::path folder = managed_engine_folder();
    const auto held = engine_folder_if_free(folder);
    if (!held) return;
    remove_update_leftovers(folder);
}

}  // namespace tovra
