#include "supply/update_leftovers.h"

#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/tree_removal.h"
#include "supply/engine_folder_lock.h"
#include "supply/managed_engine.h"
#include "supply/release_files.h"

namespace tovra {

namespace fs = std::filesystem;

namespace {

bool is_hex_suffix(std::string_view text) {
    if (text.size() != 8) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool is_number_suffix(std::string_view text) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// `prefix` followed by what `suffix_fits` accepts, and nothing else.
template <class SuffixFits>
bool is_named(std::string_view name, std::string_view prefix, SuffixFits suffix_fits) {
    return name.starts_with(prefix) && suffix_fits(name.substr(prefix.size()));
}

// "yt-dlp-2026.02.02", or with the suffix an update adds when a record still names that one:
// "yt-dlp-2026.02.02-0123abcd".
bool is_release_folder_shape(std::string_view name) {
    constexpr std::string_view prefix = "yt-dlp-";
    if (!name.starts_with(prefix)) return false;
    std::string_view rest = name.substr(prefix.size());
    if (is_release_version(rest)) return true;
    const auto dash = rest.rfind('-');
    return dash != std::string_view::npos && is_hex_suffix(rest.substr(dash + 1)) &&
           is_release_version(rest.substr(0, dash));
}

bool occupied(const fs::path& path) {
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

bool is_file_or_link(const fs::path& path) {
    std::error_code ignored;
    const auto type = fs::symlink_status(path, ignored).type();
    return type == fs::file_type::regular || type == fs::file_type::symlink;
}

}  // namespace

bool is_update_leftover(std::string_view name) {
    return is_named(name, "yt-dlp.download-", is_hex_suffix) || is_named(name, "yt-dlp.unpack-", is_hex_suffix) ||
           is_named(name, ".verify-", is_hex_suffix) || is_named(name, "yt-dlp.json.tmp-", is_number_suffix) ||
           is_named(name, "yt-dlp.previous.json.tmp-", is_number_suffix);
}

void remove_update_leftovers(const fs::path& folder) {
    // The folders the records name stay, whether or not their engine is usable right now; and
    // while a record cannot be read or names no usable engine, no release folder goes: one of
    // them may be the engine it stood for, which a later update or a mended record finds again.
    std::set<std::string> named;
    bool records_unreadable = false;
    std::vector<fs::path> found;
    for (const fs::path& slot : {folder / "yt-dlp", folder / "yt-dlp.previous"}) {
        const auto record = read_engine_record(slot);
        if (occupied(record_path(slot)) && !usable_engine_record(slot)) records_unreadable = true;
        if (!record) continue;
        if (record->form != EngineForm::folder) continue;
        named.insert(record->folder);
        // The single file an earlier update put at the slot's name; a folder there is not one.
        if (is_file_or_link(slot)) found.push_back(slot);
    }
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (auto entry = fs::begin(entries); !error && entry != fs::end(entries); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const bool old_release = !records_unreadable && is_release_folder_shape(name) && !named.contains(name);
        if (is_update_leftover(name) || old_release) found.push_back(entry->path());
    }
    // A link among them goes without what it points to.
    for (const auto& path : found) (void)platform::remove_tree(path);
}

void remove_engine_update_leftovers() {
    const fs::path folder = managed_engine_folder();
    const auto held = engine_folder_if_free(folder);
    if (!held) return;
    remove_update_leftovers(folder);
}

}  // namespace tovra
