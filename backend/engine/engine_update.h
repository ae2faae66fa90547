#pragma once

#include <string>

#include "core/app_error.h"
#include "core/app_handle.h"
#include "engine/job_state.h"

namespace tovra {

// Installs yt-dlp's latest official release, verified (see verified_update.h), unless a
// download or another update runs; answers with the version the engine in use then reports.
// A download asked for meanwhile is refused. Its progress goes out as engine-update-progress
// events. A cancelled update answers cancelled and leaves the engine as it was.
Result<std::string> update_engine(AppHandle& app, RuntimeState& state);

// Asks a running update to stop; harmless when none runs. Always succeeds.
Result<Done> cancel_engine_update(RuntimeState& state);

}  // namespace tovra
