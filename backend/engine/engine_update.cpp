#include "engine/engine_update.h"

#include "supply/release_source.h"
#include "supply/verified_update.h"

namespace tovra {

Result<std::string> update_engine(AppHandle& app, RuntimeState& state) {
    // Held until the new version is known: a download must not start the engine while it replaces itself.
    const auto reservation = state.reserve_update();
    if (!reservation) return fail(reservation.error());
    // A lost event only leaves the bar behind until the next one; the update goes on.
    return install_verified_engine(
        app, release_source_for_update(),
        [&app](const EngineUpdateProgress& progress) { (void)app.emit_update_progress(progress); },
        &reservation->cancel_flag());
}

Result<Done> cancel_engine_update(RuntimeState& state) {
    state.request_update_cancel();
    return Done{};
}

}  // namespace tovra
