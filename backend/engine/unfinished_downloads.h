#pragma once

// A crash, a kill or a power cut ends a download without its clean-up. So before a download
// starts yt-dlp it writes down what it owns (folder and file stem) in the user's data folder,
// and it forgets it again when it ends; the next start of the application removes the
// temporary files of every download that was written down and never ended, and only those.
// Two instances may run at once: a record stays held by its running download (see
// platform/owned_file.h), so a starting instance never mistakes it for an unfinished one; and
// since a record is written before its download settles on a name, it also tells every other
// instance which names are taken.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/file_lock.h"
#include "platform/owned_file.h"

namespace tovra {

// <user data>/tovra/unfinished-downloads
std::filesystem::path unfinished_downloads_folder();

// The download's own file name in its folder, and the stem's "<stem>.<ext>" names that were
// there before it began (stem_files()).
struct DownloadNames {
    std::string target;
    std::set<std::string> before;
};

// Held by the job until it ends, which removes it. Nothing when it cannot be written: the
// download then goes on without this safety net rather than not at all. With `names`, every
// "<stem>.<ext>" file a killed download leaves that was not there before is its own: the source
// and the half-written output of a conversion. Only the target, once it is the one such file
// left, is the finished file of a download killed before it could answer, and stays: yt-dlp
// removes a conversion's source only once its output is whole. Without `names` only the
// temporary names are its own.
std::optional<platform::OwnedFile> record_unfinished_download(
    const std::filesystem::path& records_folder, const std::filesystem::path& output_dir, std::string_view file_stem,
    const std::optional<DownloadNames>& names = std::nullopt);

// Whether a record other than `own` names the folder and stem and is held: by a download
// running in any instance, or by a start-up removing the files of a killed one. Such a stem is
// taken: files of that name are somebody else's, now or in a moment.
bool stem_held_elsewhere(const std::filesystem::path& records_folder, const std::filesystem::path& output_dir,
                         std::string_view file_stem, const platform::OwnedFile* own = nullptr);

// Held while a download settles on its name and claims it, so that instances name their
// downloads one after the other. Two that named the same video at the same moment would each
// see the other's claim and both step aside, name after name. Nothing when the turn does not
// come within a moment or cannot be had at all: the claims alone still keep the names apart.
std::optional<platform::FileLock> hold_naming_turn(const std::filesystem::path& records_folder);

// Removes the temporary files of the recorded downloads whose owners are gone, and the
// "<stem>.<ext>" files with a media extension that their records say are their own (see
// record_unfinished_download), then their records. A stem that a running download holds keeps its files and its dead record, for a
// later start to finish the job.
void recover_unfinished_downloads(const std::filesystem::path& records_folder);

// The same for this user's records.
void recover_unfinished_downloads();

// The same, on a thread of its own that nobody waits for; run once as the application starts.
// A recorded folder may be on a share that no longer answers, and the application must come
// up and serve regardless. Whatever is not done when the process ends waits for the next start.
void recover_unfinished_downloads_in_background();

}  // namespace tovra
