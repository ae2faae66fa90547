#pragma once

// Starting a tool as a child process and following its output.
//
// The child runs in a new process group (its id is the child's pid) so that its whole tree
// can be stopped at once; stdin, stdout and stderr are pipes, nothing is written to stdin,
// the environment (with any overrides) and working directory are inherited, and no other descriptor leaks.
//
// Whatever the tool starts carries the mark of its run in its environment (TOVRA_RUN), and
// when the run ends every process that bears it is stopped, inside the group or out of it
// (setsid, a double fork), before Terminated is delivered.
//
// A child never outlives us: it is killed when the thread that started it ends, which is why
// a ChildProcess must be destroyed before that thread ends (the worker pool's threads live as
// long as the process). Destroying it early stops the child's group and reaps the child.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/expected.h"

namespace tovra::platform {

// Output is handed over line by line, but a line longer than this in pieces of about this
// size: a child printing without a line feed would otherwise hold memory without bound. No
// honest line comes near it; the engine's longest is its JSON answer, some MiB.
inline constexpr std::size_t longest_line = 64u << 20;

struct StdoutPiece {
    std::string bytes;
};
struct StderrPiece {
    std::string bytes;
};
struct FacilityError {
    std::string text;
};
struct Terminated {
    std::optional<std::int32_t> exit_code;  // present only for a normal exit
    std::optional<int> signal;              // present when a signal ended the child
};
using ChildEvent = std::variant<StdoutPiece, StderrPiece, FacilityError, Terminated>;

class ChildProcess {
public:
    // Stops the child's whole group first when the child has not been reaped yet.
    virtual ~ChildProcess() = default;
    virtual std::uint32_t pid() const = 0;
    // Stops the child's whole group, from any thread. Once the child has been reaped it does
    // nothing: its id may belong to a stranger by then.
    virtual void stop() = 0;
    // Blocks for the next event, in arrival order. Terminated comes once both pipes have
    // closed and the child has been reaped; after it (or a FacilityError that ends the
    // stream) the result is empty. When the child has ended but a process it started keeps
    // the pipes open, that process has a short grace; then what is left of the child's group
    // is stopped, the pipes are read empty and closed, and Terminated follows.
    virtual std::optional<ChildEvent> next_event() = 0;
};

// Variables set for a child on top of the inherited environment, replacing any of that name.
using Environment = std::vector<std::pair<std::string, std::string>>;

// The error is the operating system's description of why the child could not start.
Expected<std::unique_ptr<ChildProcess>, std::string> start_child(const std::filesystem::path& program,
                                                                 const std::vector<std::string>& arguments,
                                                                 const Environment& overrides = {});

// Stops a process group forcibly; a group that no longer exists counts as stopped.
Expected<Done, std::string> kill_process_group(std::uint32_t group_id);

// Reaps what was adopted from no run (a handler the desktop started for us, whose parent had
// gone) and has ended a while ago; never a child that anyone here waits for.
void reap_orphans();

// For a process about to end: stops the group of every child started here that has not been
// reaped yet, and makes every later start_child fail, so that nothing is left running.
void stop_all_children();

}  // namespace tovra::platform
