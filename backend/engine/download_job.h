#pragma once

// download_video: one request turned into an MP4 in the chosen folder.

#include "engine/job_state.h"
#include "shell/app_error.h"
#include "shell/app_handle.h"
#include "shell/contract.h"

namespace tovra {

Result<DownloadResult> download_video(AppHandle& app, RuntimeState& state, const DownloadRequest& request);

}  // namespace tovra
