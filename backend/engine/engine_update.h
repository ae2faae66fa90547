#pragma once

#include <string>

#include "engine/job_state.h"
#include "shell/app_error.h"
#include "shell/app_handle.h"

namespace tovra {

// Installs yt-dlp's latest official release, verified (see verified_update.h), unless a
// download or another update runs; answers with the version the engine in use then reports.
// A download asked for meanwhile is refused.
Result<std::string> update_engine(const AppHandle& app, RuntimeState& state);

}  // namespace tovra
