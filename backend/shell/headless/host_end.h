#pragma once

// How the headless host ends other than at the end of its input: on SIGTERM, SIGINT or SIGHUP,
// or once whoever reads its output has gone. The running download is cancelled (its process
// tree stopped, its temporary files removed), every other tool run is stopped, the open calls
// get a moment to answer, and then the process ends as the signal would have ended it.

#include "engine/job_state.h"
#include "shell/headless/pending_calls.h"

namespace tovra::headless {

// Starts the thread that waits for such a request; platform::watch_for_end_requests must
// have run. `state` and `pending` are only touched once the request has won (see below).
void end_on_request(RuntimeState& state, PendingCalls& pending);

// At the end of the input, once every call has answered: true when the host may return and
// end normally; false when a request got there first and is ending the process already.
bool claim_normal_end();

}  // namespace tovra::headless
