#pragma once

// The single-download slot shared by download_video, cancel_download and update_engine.
//
// The lock is a std::mutex, which cannot become unusable when a holder fails, so the
// "lock unusable" refusals (busy / "التطبيق مشغول حاليًا.", "تعذر بدء العملية." and
// cancel_failed without details) can never arise here and have no code path.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "shell/app_error.h"

namespace tovra {

struct ActiveDownload {
    std::filesystem::path output_dir;
    std::string file_stem;
    std::uint32_t pid = 0;
};

class RuntimeState {
public:
    // Refuses a download while another one's child runs; reserves nothing.
    Result<Done> check_download_allowed();
    // Refuses an engine update while a download's child runs.
    Result<Done> check_update_allowed();
    // A job clears the flag before its child starts, so a stale cancel never hits it.
    void reset_cancel_request();
    void claim(ActiveDownload download);
    void release();
    // Reads and clears the flag once the job's child has ended.
    bool consume_cancel_request();
    // Marks the running download as cancelled and returns a copy of it, or nothing when idle.
    std::optional<ActiveDownload> request_cancel();

private:
    std::mutex lock_;
    std::optional<ActiveDownload> active_download_;
    std::atomic<bool> cancel_requested_{false};
};

}  // namespace tovra
