#pragma once

// A crash, a kill or a power cut ends a download without its clean-up. So before a download
// starts yt-dlp it writes down what it owns (folder and file stem) in the user's data folder,
// and it forgets it again when it ends; the next start of the application removes the
// temporary files of every download that was written down and never ended, and only those.
// Two instances may run at once: a record stays held by its running download (see
// platform/owned_file.h), so a starting instance never mistakes it for an unfinished one.

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/owned_file.h"

namespace tovra {

// <user data>/tovra/unfinished-downloads
std::filesystem::path unfinished_downloads_folder();

// Held by the job until it ends, which removes it. Nothing when it cannot be written: the
// download then goes on without this safety net rather than not at all.
std::optional<platform::OwnedFile> record_unfinished_download(const std::filesystem::path& records_folder,
                                                              const std::filesystem::path& output_dir,
                                                              std::string_view file_stem);

// Removes the temporary files of the recorded downloads whose owners are gone, then their records.
void recover_unfinished_downloads(const std::filesystem::path& records_folder);

// The same for this user's records; called once as the application starts.
void recover_unfinished_downloads();

}  // namespace tovra
