#include "engine/automatic_update.h"

#include "supply/check_schedule.h"
#include "supply/managed_engine.h"
#include "supply/release_source.h"
#include "supply/verified_update.h"

namespace tovra {
namespace {

std::optional<EngineRecord> record_in_use() {
    const auto engine = usable_managed_engine();
    return engine ? usable_engine_record(*engine) : std::nullopt;
}

}  // namespace

Result<AutomaticUpdate> update_engine_automatically(AppHandle& app, RuntimeState& state,
                                                    std::chrono::system_clock::time_point now) {
    if (automatic_updates_held() || !check_due(record_in_use(), now)) return AutomaticUpdate{"not_due", std::nullopt};
    // A check that finds the slot taken is not a failure: it is still due when the slot frees.
    const auto reservation = state.reserve_update();
    if (!reservation) return AutomaticUpdate{"waiting", std::nullopt};
    // Another update may have finished between the look above and the reservation.
    const auto before = record_in_use();
    if (!check_due(before, now)) return AutomaticUpdate{"not_due", std::nullopt};
    // Only the update that put the engine in place says so: one that waited for another
    // process's finds the new engine there, unchanged for it.
    bool installed = false;
    auto version = install_verified_engine(
        app, release_source_for_update(),
        [&app](const EngineUpdateProgress& progress) { (void)app.emit_update_progress(progress); },
        &reservation->cancel_flag(), &installed);
    if (!version) return fail(std::move(version).error());
    return AutomaticUpdate{installed ? "installed" : "unchanged", std::move(*version)};
}

}  // namespace tovra
