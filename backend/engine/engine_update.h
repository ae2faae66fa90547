#pragma once

#include <string>

#include "engine/job_state.h"
#include "shell/app_error.h"
#include "shell/app_handle.h"

namespace tovra {

// Lets yt-dlp replace itself with its latest release, unless a download runs; answers with
// the version the updated engine reports.
Result<std::string> update_engine(const AppHandle& app, RuntimeState& state);

}  // namespace tovra
