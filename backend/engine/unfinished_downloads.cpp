#include "engine/unfinished_downloads.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/partial_files.h"
#include "platform/user_data_folder.h"

namespace tovra {
namespace {

constexpr std::string_view record_prefix = "download-";

// "<output_dir>\0<file_stem>\0": neither a path nor a stem can hold a NUL, while newlines and
// any other bytes are allowed in both. Every record begins so, which is what names its download.
std::string encode(const std::filesystem::path& output_dir, std::string_view file_stem) {
    std::string record = output_dir.native();
    record += '\0';
    record += file_stem;
    record += '\0';
    return record;
}

// Then, when the job named its files: "+\0", its target and a NUL, and each name that was there
// before followed by a NUL.
constexpr std::string_view names_marker{"+\0", 2};

std::string encode(const std::filesystem::path& output_dir, std::string_view file_stem,
                   const std::optional<DownloadNames>& names) {
    std::string record = encode(output_dir, file_stem);
    if (!names) return record;
    record += names_marker;
    record += names->target;
    record += '\0';
    for (const auto& name : names->before) {
        record += name;
        record += '\0';
    }
    return record;
}

struct RecordedDownload {
    std::filesystem::path output_dir;
    std::string file_stem;
    std::optional<DownloadNames> names;
};

// Nothing for a record that is not one a job wrote: it must never widen what gets deleted.
std::optional<RecordedDownload> decode(const std::string& record) {
    const auto first = record.find('\0');
    if (first == std::string::npos || record.empty() || record.back() != '\0') return std::nullopt;
    const auto second = record.find('\0', first + 1);
    if (second == std::string::npos) return std::nullopt;
    RecordedDownload download{record.substr(0, first), record.substr(first + 1, second - first - 1), std::nullopt};
    if (!download.output_dir.is_absolute() || download.file_stem.empty() ||
        download.file_stem.find('/') != std::string::npos) {
        return std::nullopt;
    }
    std::string_view rest = std::string_view(record).substr(second + 1);
    if (rest.empty()) return download;
    if (!rest.starts_with(names_marker)) return std::nullopt;
    rest.remove_prefix(names_marker.size());
    std::vector<std::string> listed;
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        std::string name(rest.substr(0, end));
        // Only names of the stem's own shape; anything else is no record a job wrote.
        if (!name.starts_with(download.file_stem + ".") || name.find('/') != std::string::npos) return std::nullopt;
        listed.push_back(std::move(name));
        rest.remove_prefix(end + 1);
    }
    if (listed.empty()) return std::nullopt;
    download.names = DownloadNames{listed.front(), {listed.begin() + 1, listed.end()}};
    return download;
}

// What a conversion killed midway leaves under the stem's own names: its source ("<stem>.webm")
// and its half-written output ("<stem>.m4a"). Regular files only, links judged by themselves.
void remove_conversion_leftovers(const RecordedDownload& download) {
    std::vector<std::filesystem::path> own;
    for (const auto& name : stem_files(download.output_dir, download.file_stem)) {
        if (download.names->before.contains(name)) continue;
        if (!is_media_extension(std::string_view(name).substr(download.file_stem.size() + 1))) continue;
        const auto path = download.output_dir / name;
        std::error_code ignored;
        if (std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::regular) continue;
        own.push_back(path);
    }
    // The target alone is whole: the download finished and only its answer was lost.
    if (own.size() == 1 && own.front().filename() == download.names->target) return;
    for (const auto& path : own) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

}  // namespace

std::filesystem::path unfinished_downloads_folder() {
    return platform::user_data_folder() / "tovra" / "unfinished-downloads";
}

std::optional<platform::OwnedFile> record_unfinished_download(const std::filesystem::path& records_folder,
                                                              const std::filesystem::path& output_dir,
                                                              std::string_view file_stem,
                                                              const std::optional<DownloadNames>& names) {
    auto record = platform::create_owned_file(records_folder, record_prefix, encode(output_dir, file_stem, names));
    if (!record) return std::nullopt;
    return std::move(record).value();
}

namespace {

// Held records of that download, whoever holds them; those in `own` are ours and do not count.
bool held_by_others(const std::filesystem::path& records_folder, const std::filesystem::path& output_dir,
                    std::string_view file_stem, const std::vector<platform::FileIdentity>& own) {
    const std::string wanted = encode(output_dir, file_stem);
    const auto held = platform::held_files(records_folder, record_prefix,
                                           [&](const std::string& contents) { return contents.starts_with(wanted); });
    for (const auto& record : held) {
        if (std::find(own.begin(), own.end(), record.identity) == own.end()) return true;
    }
    return false;
}

}  // namespace

bool stem_held_elsewhere(const std::filesystem::path& records_folder, const std::filesystem::path& output_dir,
                         std::string_view file_stem, const platform::OwnedFile* own) {
    std::vector<platform::FileIdentity> ours;
    if (own != nullptr) ours.push_back(own->identity());
    return held_by_others(records_folder, output_dir, file_stem, ours);
}

std::optional<platform::FileLock> hold_naming_turn(const std::filesystem::path& records_folder) {
    // Naming takes a few milliseconds; a turn that has not come by then was lost to a holder
    // that hangs on a folder that no longer answers, and is not worth waiting for.
    constexpr auto patience = std::chrono::seconds(2);
    constexpr auto poll = std::chrono::milliseconds(2);
    // Beside the records rather than among them, so that their folder holds records alone.
    const auto folder = records_folder.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::nullopt;
    const auto give_up = std::chrono::steady_clock::now() + patience;
    for (;;) {
        auto lock = platform::try_lock_file(folder / "naming.lock");
        if (!lock) return std::nullopt;
        if (*lock) return std::move(*lock);
        if (std::chrono::steady_clock::now() >= give_up) return std::nullopt;
        std::this_thread::sleep_for(poll);
    }
}

void recover_unfinished_downloads(const std::filesystem::path& records_folder) {
    auto abandoned = platform::take_abandoned_files(records_folder, record_prefix);
    // Every record taken here is held by us now, which is not the same as a download holding it.
    std::vector<platform::FileIdentity> ours;
    for (const auto& record : abandoned) ours.push_back(record.identity());
    for (auto& record : abandoned) {
        // A record no job wrote is dropped without deleting anything.
        const auto download = decode(record.contents());
        if (!download) continue;
        // Held before the check: a download that claims the stem from now on sees us and picks
        // another name, and one that claimed it before is seen here.
        if (held_by_others(records_folder, download->output_dir, download->file_stem, ours)) {
            record.keep();
            continue;
        }
        // A folder that is gone or unreadable has nothing left to clean; the record goes either way.
        (void)remove_partial_files(download->output_dir, download->file_stem);
        if (download->names) remove_conversion_leftovers(*download);
    }
}

void recover_unfinished_downloads() { recover_unfinished_downloads(unfinished_downloads_folder()); }

void recover_unfinished_downloads_in_background() {
    try {
        std::thread([] { recover_unfinished_downloads(); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the records stay for a later start.
    }
}

}  // namespace tovra
