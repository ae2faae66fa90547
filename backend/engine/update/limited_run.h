#pragma once

// Running a program that came from the network, which may never answer.

#include <chrono>
#include <string>

#include "core/cancel_flag.h"
#include "core/expected.h"
#include "engine/tool_runner.h"

namespace tovra {

// Like run_to_completion, but the child's whole process group is stopped when it runs longer
// than `limit` or when `cancel` is set; the error then says which ("it did not end within
// 60 s", "cancelled"), or is the start failure's text.
Expected<EngineOutput, std::string> run_with_time_limit(const EngineCommand& command, std::chrono::seconds limit,
                                                        const CancelFlag* cancel);

}  // namespace tovra
