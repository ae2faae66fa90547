#include "engine/engine_update.h"

#include "engine/tool_runner.h"
#include "platform/text.h"

namespace tovra {

Result<std::string> update_engine(const AppHandle& app, RuntimeState& state) {
    // Held until the new version is known: a download must not start the engine while it replaces itself.
    const auto reservation = state.reserve_update();
    if (!reservation) return fail(reservation.error());
    auto command = engine_command(app);
    if (!command) return fail(std::move(command).error());
    command->arguments = {"--ignore-config", "-U"};
    auto output = run_to_completion(*command);
    if (!output) return fail(make_error(errors::update_failed, std::move(output).error()));
    if (output->exit_code != 0) {
        return fail(make_error(errors::update_failed_unsafe, text::decode_utf8_lossy(output->stderr_bytes)));
    }
    return engine_version(app);
}

}  // namespace tovra
