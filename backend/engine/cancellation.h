#pragma once

#include <cstdint>
#include <optional>

#include "engine/job_state.h"

namespace tovra {

// Stops the running download's whole process tree and removes its temporary files; the job
// itself then ends as cancelled. A download that has not started its child yet ends without
// starting it. Nothing happens when no download runs, or with `only`, when the download that
// runs is not that reservation's (RuntimeState::request_cancel).
Result<Done> cancel_download(RuntimeState& state, std::optional<std::uint64_t> only = std::nullopt);

}  // namespace tovra
