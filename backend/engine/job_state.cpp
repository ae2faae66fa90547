/*
 * Gives one slot to one job at a time and carries cancel requests to whichever job holds it. Each
 * reservation points back at its RuntimeState, which must therefore outlive it. Cancelling and
 * starting a child may come in either order: request_cancel returns the record that record_child
 * stored, or record_child returns false because the flag was already set.
 */
#include "engine/job_state.h"

#include <utility>

namespace tovra {

using DownloadReservation = RuntimeState::DownloadReservation;
using UpdateReservation = RuntimeState::UpdateReservation;

Result<DownloadReservation> RuntimeState::reserve_download() {
    std::lock_guard guard(lock_);
    if (holder_ == Holder::download) return fail(make_error(errors::busy_download_running));
    if (holder_ == Holder::update) return fail(make_error(errors::busy_app_busy));
    holder_ = Holder::download;
    active_download_.reset();
    cancel_requested_ = false;
    // The count rises only on success, so the first download is number 1 and a refused request
    // uses up no number.
    return DownloadReservation(*this, ++download_number_);
}

Result<UpdateReservation> RuntimeState::reserve_update() {
    std::lock_guard guard(lock_);
    if (holder_ == Holder::download) return fail(make_error(errors::busy_update_during_download));
    if (holder_ == Holder::update) return fail(make_error(errors::busy_app_busy));
    holder_ = Holder::update;
    update_cancel_ = std::make_shared<CancelFlag>();
    return UpdateReservation(*this, update_cancel_);
}

void RuntimeState::request_update_cancel() {
    std::lock_guard guard(lock_);
    if (holder_ == Holder::update && update_cancel_) update_cancel_->set();
}

std::optional<ActiveDownload> RuntimeState::request_cancel(std::optional<std::uint64_t> only) {
    std::lock_guard guard(lock_);
    if (holder_ != Holder::download) return std::nullopt;
    // Compared under the same lock as the holder, so the slot cannot change hands between this
    // check and setting the flag.
    if (only && *only != download_number_) return std::nullopt;
    cancel_requested_ = true;
    return active_download_;
}

// Emptying the source leaves one owner: the moved-from reservation finds a null state_ and its
// destructor frees nothing.
DownloadReservation::DownloadReservation(DownloadReservation&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), number_(other.number_) {}

DownloadReservation::~DownloadReservation() { (void)release(); }

bool DownloadReservation::cancel_requested() const {
    if (state_ == nullptr) return false;
    std::lock_guard guard(state_->lock_);
    return state_->cancel_requested_;
}

bool DownloadReservation::record_child(ActiveDownload download) {
    // Once released, nothing could stop the child any more: the caller must.
    if (state_ == nullptr) return false;
    std::lock_guard guard(state_->lock_);
    state_->active_download_ = std::move(download);
    return !state_->cancel_requested_;
}

bool DownloadReservation::release() {
    if (state_ == nullptr) return false;
    // state_ is cleared first, so the destructor that runs after an explicit release cannot free a
    // slot another job has since taken.
    RuntimeState& state = *std::exchange(state_, nullptr);
    std::lock_guard guard(state.lock_);
    state.holder_ = Holder::nobody;
    state.active_download_.reset();
    return std::exchange(state.cancel_requested_, false);
}

UpdateReservation::UpdateReservation(UpdateReservation&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), cancel_(other.cancel_) {}

UpdateReservation::~UpdateReservation() {
    if (state_ == nullptr) return;
    std::lock_guard guard(state_->lock_);
    state_->holder_ = Holder::nobody;
    state_->update_cancel_.reset();
}

}  // namespace tovra
