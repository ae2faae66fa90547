#pragma once

// Requests to end a process that must tidy up first: SIGTERM, SIGINT or SIGHUP, or whoever
// reads its standard output going away. They are handed to an ordinary thread, where the
// tidying may take locks and wait, which a signal handler may not.

#include <optional>
#include <string>

#include "core/expected.h"

namespace tovra::platform {

struct EndRequest {
    std::optional<int> signal;  // none: the reader of standard output has gone
};

// Once, early: from here on the three signals become requests instead of ending the process,
// and SIGPIPE is ignored, so that writing to a closed pipe fails instead of killing us.
// Children are unaffected: they start with every signal at its default.
Expected<Done, std::string> watch_for_end_requests();

// Blocks until the first request. Standard output is watched as well, so a reader that goes
// away is noticed even while nothing is being written.
EndRequest wait_for_end_request();

// Any thread: a write to standard output failed, so its reader has gone.
void report_output_closed();

// Ends the process the way the request's signal would have without us (for a reader that has
// gone, the way SIGPIPE would have), so the caller sees the usual exit status.
[[noreturn]] void end_process(const EndRequest& request);

}  // namespace tovra::platform
