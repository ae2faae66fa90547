#pragma once

// The single slot shared by download_video, cancel_download and update_engine.
//
// A download or an engine update takes the slot with one hold of the lock, checking and
// claiming together, and keeps it until it ends: two requests that arrive together can never
// both pass. The cancellation flag lives in the download's own reservation, so a cancel that
// arrives while the job still names its file or starts yt-dlp is not lost, and a late cancel of
// one download can never touch the next.
//
// The lock is a std::mutex, which cannot become unusable when a holder fails, so the
// "lock unusable" refusals (busy / "التطبيق مشغول حاليًا." at the checks, "تعذر بدء العملية." and
// cancel_failed without details) can never arise here and have no code path.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/app_error.h"
#include "core/cancel_flag.h"

namespace tovra {

struct ActiveDownload {
    std::filesystem::path output_dir;
    std::string file_stem;
    std::uint32_t pid = 0;
};

class RuntimeState {
public:
    // A download's hold on the slot, from its busy check until it ends; freed when destroyed.
    class DownloadReservation {
    public:
        DownloadReservation(DownloadReservation&& other) noexcept;
        DownloadReservation& operator=(DownloadReservation&&) = delete;
        ~DownloadReservation();

        // Whether a cancel has reached this download so far.
        bool cancel_requested() const;
        // Records the started child for cancel_download. False when a cancel came first: the
        // caller must stop the child at once.
        bool record_child(ActiveDownload download);
        // Frees the slot (once); true when a cancel reached this download.
        bool release();
        // Which of the process's downloads this is: no two reservations share it.
        std::uint64_t number() const { return number_; }

    private:
        friend class RuntimeState;
        DownloadReservation(RuntimeState& state, std::uint64_t number) : state_(&state), number_(number) {}
        RuntimeState* state_;
        std::uint64_t number_;
    };

    // An engine update's hold on the slot; freed when destroyed. Its cancel flag is its own,
    // so a late cancel of one update can never reach the next.
    class UpdateReservation {
    public:
        UpdateReservation(UpdateReservation&& other) noexcept;
        UpdateReservation& operator=(UpdateReservation&&) = delete;
        ~UpdateReservation();

        // Set by request_update_cancel while this update holds the slot.
        const CancelFlag& cancel_flag() const { return *cancel_; }

    private:
        friend class RuntimeState;
        UpdateReservation(RuntimeState& state, std::shared_ptr<CancelFlag> cancel)
            : state_(&state), cancel_(std::move(cancel)) {}
        RuntimeState* state_;
        std::shared_ptr<CancelFlag> cancel_;
    };

    // Refused while another download (busy / "توجد عملية تنزيل أخرى قيد التنفيذ.") or an
    // update (busy / "التطبيق مشغول حاليًا.") holds the slot.
    Result<DownloadReservation> reserve_download();
    // Refused while a download (busy / "انتظر اكتمال التنزيل قبل تحديث المحرك.") or another
    // update (busy / "التطبيق مشغول حاليًا.") holds the slot.
    Result<UpdateReservation> reserve_update();
    // Marks the reserved download as cancelled. Its record when its child runs, so the caller
    // can stop it and clean up; nothing when no download holds the slot or its child has not
    // started yet (the job then ends by itself before or right after starting it).
    // With `only`, a download other than that reservation is left alone: a cancel meant for one
    // download that arrives once the next has taken the slot must not stop the next one.
    std::optional<ActiveDownload> request_cancel(std::optional<std::uint64_t> only = std::nullopt);
    // Asks the update that holds the slot, if any, to stop; nothing otherwise.
    void request_update_cancel();

private:
    enum class Holder { nobody, download, update };

    std::mutex lock_;
    Holder holder_ = Holder::nobody;
    std::optional<ActiveDownload> active_download_;
    bool cancel_requested_ = false;
    std::uint64_t download_number_ = 0;
    std::shared_ptr<CancelFlag> update_cancel_;
};

}  // namespace tovra
