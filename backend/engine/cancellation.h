#pragma once

#include "engine/job_state.h"

namespace tovra {

// Stops the running download's whole process tree and removes its temporary files; the job
// itself then ends as cancelled. A download that has not started its child yet ends without
// starting it. Nothing happens when no download runs.
Result<Done> cancel_download(RuntimeState& state);

}  // namespace tovra
