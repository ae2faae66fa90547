#pragma once

// What a tool starts may leave its process group (setsid, a double fork), and stopping the
// group then misses it. Every tool's environment carries a mark of its run, which whatever it
// starts inherits; at the end of the run every process that bears the mark is stopped, with
// whatever it started in turn. This process is the subreaper of its descendants, so such a
// process, once its own parent has gone, becomes our child: it is reaped here, as nobody else
// waits for it.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unordered_set>

namespace tovra::platform {

// The name of the variable that carries the mark.
inline constexpr const char* run_mark_variable = "TOVRA_RUN";

// Makes this process the subreaper of what it starts; later calls do nothing.
void adopt_orphans();

// A mark no other run of this process, or of another, ever had.
std::string new_run_mark();

// When the process began, in the system's clock ticks since boot; empty once it has gone.
std::optional<std::uint64_t> process_start_time(pid_t pid);

// Stops every process that bears `mark` and began no earlier than `born_after`, and all it
// started, and what is left of the process group `group` (its leader unreaped, so that the
// id is still ours); then reaps those that became our children. `known` are children that
// others here collect: they are never touched. Orphans of no run that have stayed unreaped
// for a while are reaped on the way, so that none accumulate. Returns within about two seconds.
void stop_marked_processes(const std::string& mark, std::uint64_t born_after, pid_t group,
                           const std::unordered_set<pid_t>& known);

// Reaps the orphans of no run that have stayed unreaped for a while (see stop_marked_processes).
void reap_unclaimed_orphans(const std::unordered_set<pid_t>& known);

// For a process about to end: stops, without waiting, everything that bears the mark of any
// of its runs.
void stop_every_marked_process(const std::unordered_set<pid_t>& known);

}  // namespace tovra::platform
