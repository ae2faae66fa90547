/*
 * Turns the queue's JSON state into a small outcome and shows or withdraws one desktop notice from
 * it. The notice reacts to changes, not states: each outcome is compared with the previous one, so
 * repeated updates of an ended or paused queue stay silent. Every new state therefore has to be
 * passed in, even while the window is active.
 */
#include "desktop/queue_end_notice.h"

#include <vector>

namespace tovra {
namespace {

constexpr const char* ended_title = "اكتملت قائمة التنزيل";
constexpr const char* paused_title = "توقفت قائمة التنزيل";

std::int64_t count_in(const nlohmann::ordered_json& overall, const char* name) {
    const auto found = overall.find(name);
    // A missing or non-integer count reads as 0, which the summary then leaves out.
    return found != overall.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

}  // namespace

QueueOutcome queue_outcome(const nlohmann::ordered_json& page_form) {
    QueueOutcome outcome;
    if (!page_form.is_object()) return outcome;
    if (const auto overall = page_form.find("overall"); overall != page_form.end() && overall->is_object()) {
        const auto ended = overall->find("ended");
        outcome.ended = ended != overall->end() && ended->is_boolean() && ended->get<bool>();
        outcome.done = count_in(*overall, "done");
        outcome.failed = count_in(*overall, "failed");
        outcome.skipped = count_in(*overall, "skipped");
    }
    if (const auto reason = page_form.find("pauseReason"); reason != page_form.end() && reason->is_object()) {
        const auto message = reason->find("message");
        // A reason object without a text message still counts as a pause, with an empty reason.
        outcome.pause_reason = message != reason->end() && message->is_string() ? message->get<std::string>() : "";
    }
    return outcome;
}

std::string queue_summary(const QueueOutcome& outcome) {
    std::vector<std::string> parts;
    if (outcome.done > 0) parts.push_back("تم " + std::to_string(outcome.done));
    if (outcome.failed > 0) parts.push_back("تعذّر " + std::to_string(outcome.failed));
    if (outcome.skipped > 0) parts.push_back("تم تخطي " + std::to_string(outcome.skipped));
    std::string summary;
    // Counts of 10 done, 0 failed and 1 skipped give two parts and one separator; all zeros give
    // an empty string.
    for (const auto& part : parts) summary += (summary.empty() ? "" : "، ") + part;
    return summary;
}

void QueueEndNotice::queue_changed(const QueueOutcome& outcome, bool window_active) {
    const bool newly_ended = outcome.ended && !last_.ended;
    const bool newly_paused = outcome.pause_reason.has_value() && !last_.pause_reason.has_value();
    // Stored after both comparisons, which need the old state, and before the early return, so a
    // change seen in the window is not announced by a later update.
    last_ = outcome;
    // Seen in the window as it happens: nothing to tell later either.
    if (window_active) return;
    // If the queue ends and pauses in the same update, only the end is announced.
    if (newly_ended) {
        notifier_.show({queue_notice_id, ended_title, queue_summary(outcome), "transfer.complete"});
        shown_ = true;
    } else if (newly_paused) {
        notifier_.show({queue_notice_id, paused_title, *outcome.pause_reason, "transfer.error"});
        shown_ = true;
    }
}

void QueueEndNotice::window_activated() {
    // Without this, each activation would ask for a withdrawal even with no notice shown.
    if (!shown_) return;
    notifier_.withdraw(queue_notice_id);
    shown_ = false;
}

}  // namespace tovra
