#pragma once

#include <string>

#include "engine/job_state.h"
#include "shell/app_error.h"
#include "shell/app_handle.h"

namespace tovra {

// Lets yt-dlp replace itself with its latest release, unless a download or another update
// runs; answers with the version the updated engine reports. A download asked for meanwhile
// is refused.
Result<std::string> update_engine(const AppHandle& app, RuntimeState& state);

}  // namespace tovra
