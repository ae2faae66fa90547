#pragma once

// The update the page asks for by itself, at start and then regularly while automatic updates
// are on: it reaches the release server only when the last check is a day old or there is no
// usable managed engine, and never while a download runs.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/app_handle.h"
#include "engine/job_state.h"

namespace tovra {

struct AutomaticUpdate {
    // "not_due": the last check is recent, nothing was asked; "waiting": a download or another
    // update holds the slot, ask again when it ends; "unchanged": the newest release is the
    // engine in use; "installed": a new engine was put in place.
    std::string_view outcome;
    // The engine's version after "unchanged" and "installed".
    std::optional<std::string> version;
};

// Failures are those of update_engine; nothing of them changes the engine in use.
Result<AutomaticUpdate> update_engine_automatically(AppHandle& app, RuntimeState& state,
                                                    std::chrono::system_clock::time_point now);

}  // namespace tovra
