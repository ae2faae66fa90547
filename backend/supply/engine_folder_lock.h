#pragma once

// The engine folder belongs to one update at a time, across every TOVRA process of the user
// (the window and any headless host): two updates that interleave could each keep the other's
// download as the fallback, rename over each other, or answer a version that is no longer the
// one in use.

#include <filesystem>
#include <optional>

#include "core/app_error.h"
#include "core/cancel_flag.h"
#include "platform/file_lock.h"

namespace tovra {

// The lock file of the engine folder ("engine.lock" beside it); it stays between updates.
std::filesystem::path engine_folder_lock_path(const std::filesystem::path& folder);

// Waits until the folder is free and holds it. A set `cancel` ends the wait with cancelled;
// a lock file that cannot be made fails with update_failed naming the step.
Result<platform::FileLock> hold_engine_folder(const std::filesystem::path& folder, const CancelFlag* cancel);

// The folder's lock when no update holds it right now; nothing otherwise, or when it cannot
// be taken at all.
std::optional<platform::FileLock> engine_folder_if_free(const std::filesystem::path& folder);

}  // namespace tovra
