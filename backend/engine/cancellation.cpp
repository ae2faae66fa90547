#include "engine/cancellation.h"

#include "engine/partial_files.h"
#include "platform/child_process.h"

namespace tovra {

Result<Done> cancel_download(RuntimeState& state, std::optional<std::uint64_t> only) {
    // A download whose child has not started yet sees the cancel itself and never starts it.
    const auto download = state.request_cancel(only);
    if (!download) return Done{};
    if (auto stopped = platform::kill_process_group(download->pid); !stopped) {
        return fail(make_error(errors::cancel_failed, std::move(stopped).error()));
    }
    // The job cleans up again when it ends and reports a folder it cannot list; here, nobody would hear of it.
    (void)remove_partial_files(download->output_dir, download->file_stem);
    return Done{};
}

}  // namespace tovra
