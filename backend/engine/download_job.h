#pragma once

// download_video: one request turned into an MP4 in the chosen folder.

#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/records.h"
#include "engine/job_state.h"

namespace tovra {

// A download whose request has been checked and that holds the download slot.
struct StartedDownload {
    RuntimeState::DownloadReservation reservation;
    DownloadRequest request;
    std::string link;  // the validated, normalised link
    std::vector<std::string> sign_in;  // the engine's arguments for the chosen browser, if any
};

// A request's link and sign-in arguments, once the checks that need neither the disk nor a
// process have passed.
struct CheckedRequest {
    std::string link;
    std::vector<std::string> sign_in;
};
Result<CheckedRequest> check_download_request(const DownloadRequest& request);

// The checks that need neither the disk nor a process, then the slot: quick, never waits, so it
// may run where the calls arrive, and a cancel delivered after it reaches this download.
Result<StartedDownload> start_download(RuntimeState& state, const DownloadRequest& request);

// Everything else, up to the file or the error; frees the slot when it ends.
Result<DownloadResult> finish_download(AppHandle& app, StartedDownload& download);

// Both in one.
Result<DownloadResult> download_video(AppHandle& app, RuntimeState& state, const DownloadRequest& request);

}  // namespace tovra
