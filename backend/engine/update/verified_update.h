#pragma once

// Replacing the managed engine with yt-dlp's official release, verified end to end: the
// checksum list must carry a valid signature by the pinned key, the executable must match its
// listed SHA-256 and must report a release version before it is renamed into place.

#include <string>

#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/cancel_flag.h"
#include "engine/update/release_source.h"

namespace tovra {

// Answers with the version of the engine in use afterwards (the current one when the release
// is the one already installed). Failures are update_failed with details that name the step;
// on any failure the engine in use stays the same and no temporary file remains. Once
// `cancel` is set, the update stops at its next step, or within a moment of a running
// transfer or engine run, and answers cancelled; it then changes nothing either. Another
// update of the same folder, in any process, is waited for.
Result<std::string> install_verified_engine(const AppHandle& app, const ReleaseSource& source,
                                            const CancelFlag* cancel = nullptr);

}  // namespace tovra
