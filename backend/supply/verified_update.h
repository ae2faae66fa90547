#pragma once

// Replacing the managed engine with yt-dlp's official release, verified end to end: the
// checksum list must carry a valid signature by the pinned key, the executable must match its
// listed SHA-256 and must report a release version before it is renamed into place.

#include <functional>
#include <string>

#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/records.h"
#include "core/cancel_flag.h"
#include "supply/release_source.h"

namespace tovra {

// Hears how far the update has got; called on the updating thread.
using UpdateProgressSink = std::function<void(const EngineUpdateProgress&)>;

// Answers with the version of the engine in use afterwards (the current one when the release is
// the one already installed). Failures are update_failed with details that name the step; on
// any failure the engine in use stays the same and no temporary file remains. A release whose
// version cannot be ordered, older than the engine in use (the managed one, else the one beside
// the executable), or of the managed one-folder engine's version with other contents, is
// refused as unsafe. Every answer from the checksum list (the same engine, a new one, a refused
// old one) is noted as the engine record's checked_at. Every transfer and every run (gpgv, the
// engines' --version) has a limit of its own. Once `cancel` is set, the update stops at its
// next step, or within a moment of a running transfer or run, and answers cancelled; it then
// changes nothing either. Another update of the same folder, in any process, is waited for;
// when it installed the listed release meanwhile, this one finds it in place. `installed`, when
// given, tells whether this call put a new engine in place.
Result<std::string> install_verified_engine(const AppHandle& app, const ReleaseSource& source,
                                            const UpdateProgressSink& progress = {},
                                            const CancelFlag* cancel = nullptr, bool* installed = nullptr);

}  // namespace tovra
