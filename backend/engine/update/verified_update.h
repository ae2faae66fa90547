#pragma once

// Replacing the managed engine with yt-dlp's official release, verified end to end: the
// checksum list must carry a valid signature by the pinned key, the executable must match its
// listed SHA-256 and must report a release version before it is renamed into place.

#include <string>

#include "core/app_error.h"
#include "core/app_handle.h"
#include "engine/update/release_source.h"

namespace tovra {

// Answers with the version of the engine in use afterwards (the current one when the release
// is the one already installed). Failures are update_failed with details that name the step;
// on any failure the engine in use stays the same and no temporary file remains.
Result<std::string> install_verified_engine(const AppHandle& app, const ReleaseSource& source);

}  // namespace tovra
