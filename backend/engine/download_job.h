#pragma once

// download_video: one request turned into an MP4 in the chosen folder.

#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/records.h"
#include "engine/job_state.h"

namespace tovra {

Result<DownloadResult> download_video(AppHandle& app, RuntimeState& state, const DownloadRequest& request);

}  // namespace tovra
