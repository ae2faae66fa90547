#pragma once

#include "engine/job_state.h"

namespace tovra {

// Stops the running download's whole process tree and removes its temporary files; the job
// itself then ends as cancelled. Nothing happens when no download runs.
Result<Done> cancel_download(RuntimeState& state);

}  // namespace tovra
