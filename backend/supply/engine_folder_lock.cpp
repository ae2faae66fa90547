#include "supply/engine_folder_lock.h"

#include <chrono>
#include <thread>

namespace tovra {

namespace fs = std::filesystem;

// Beside the folder rather than in it, so that the folder holds the engines alone.
fs::path engine_folder_lock_path(const fs::path& folder) { return folder.parent_path() / "engine.lock"; }

Result<platform::FileLock> hold_engine_folder(const fs::path& folder, const CancelFlag* cancel) {
    // The other update ends by itself: each of its steps has a deadline. Meanwhile a cancel
    // here is seen within a moment.
    constexpr auto poll = std::chrono::milliseconds(100);
    for (;;) {
        if (cancel != nullptr && cancel->is_set()) return fail(make_error(errors::cancelled));
        auto lock = platform::try_lock_file(engine_folder_lock_path(folder));
        if (!lock) return fail(make_error(errors::update_failed, "lock the engine folder: " + lock.error()));
        if (*lock) return std::move(**lock);
        std::this_thread::sleep_for(poll);
    }
}

std::optional<platform::FileLock> engine_folder_if_free(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return std::nullopt;
    auto lock = platform::try_lock_file(engine_folder_lock_path(folder));
    if (!lock || !*lock) return std::nullopt;
    return std::move(**lock);
}

}  // namespace tovra
