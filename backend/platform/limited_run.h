#pragma once

// Running a program that came from the network, which may never answer.

#include <chrono>
#include <cstddef>
#include <string>

#include "core/cancel_flag.h"
#include "core/expected.h"
#include "platform/tool_command.h"

namespace tovra {

struct LimitedRunFailure {
    bool started = false;  // false: `text` is the start failure's; true: the run was stopped
    std::string text;      // "it did not end within 60 s", "cancelled", or why it could not start
};

// Like run_to_completion, but the child's whole process group is stopped when it runs longer
// than `limit`, when `cancel` is set, or once it has printed more than `max_output` bytes on
// its two pipes together (0: no such bound), which a time limit alone leaves unbounded.
Expected<EngineOutput, LimitedRunFailure> run_with_time_limit(const EngineCommand& command,
                                                              std::chrono::seconds limit, const CancelFlag* cancel,
                                                              std::size_t max_output = 0);

}  // namespace tovra
