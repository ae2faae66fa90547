/*
 * Translates the download queue to JSON and back. item_json and request_json build each item;
 * kept_queue_json puts them under the queue's own members for the file, and page_queue_json adds
 * the figures of overall_json for the page. KeptQueueText gives the file's text while reusing the
 * items that have not changed. In the other direction decode_kept_queue reads a whole queue
 * through decode_item, which shares decode_queue_request with the enqueue command, and the first
 * error ends the decoding.
 */
#include "shell/queue_contract.h"

#include <array>
#include <cmath>
#include <set>

#include "shell/contract.h"

namespace tovra {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Used in both directions, and its size is also the size of the counts in overall_json, which are
// indexed by the state's number. A new state therefore needs a row here, and the numbers must stay
// below the row count, or that index runs past the array.
constexpr std::array<std::pair<QueueItemState, std::string_view>, 5> state_names{{
    {QueueItemState::waiting, "waiting"},
    {QueueItemState::running, "running"},
    {QueueItemState::done, "done"},
    {QueueItemState::failed, "failed"},
    {QueueItemState::skipped, "skipped"},
}};

std::string_view state_name(QueueItemState state) {
    for (const auto& [each, name] : state_names) {
        if (each == state) return name;
    }
    return "waiting";
}

// An absent value becomes null instead of being left out, so the member is there in every item.
template <class T>
ordered_json optional_json(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json error_json(const std::optional<AppError>& error) { return error ? to_json(*error) : ordered_json(nullptr); }

// The unavailable reason belongs to the item, not to its DownloadRequest, but is written inside
// the request object because decode_queue_request looks for it there.
ordered_json request_json(const QueueItem& item) {
    const DownloadRequest& request = item.request;
    ordered_json subtitles = ordered_json::array();
    for (const auto& track : request.subtitles) {
        subtitles.push_back(ordered_json{{"lang", track.lang}, {"automatic", track.automatic}});
    }
    return ordered_json{{"url", request.url},
                        {"title", request.title},
                        {"videoId", request.video_id},
                        {"quality", request.quality},
                        {"audioOnly", request.audio_only},
                        {"outputDir", request.output_dir},
                        {"estimatedBytes", optional_json(request.estimated_bytes)},
                        {"signInBrowser", optional_json(request.sign_in_browser)},
                        {"formatIds", request.format_ids},
                        {"embedMetadata", request.embed_metadata},
                        {"subtitles", std::move(subtitles)},
                        {"fileNumber", optional_json(request.file_number)},
                        {"fileCount", request.file_count},
                        {"unavailableReason", optional_json(item.unavailable_reason)}};
}

// JSON has no infinity or NaN, so seconds that are not finite become null. The progress is written
// too, but decode_item does not read it back: a restored item starts without it.
ordered_json item_json(const QueueItem& item) {
    return ordered_json{{"id", item.id},
                        {"request", request_json(item)},
                        {"state", state_name(item.state)},
                        {"progress", item.progress ? to_json(*item.progress) : ordered_json(nullptr)},
                        {"filePath", optional_json(item.file_path)},
                        {"error", error_json(item.error)},
                        {"reason", optional_json(item.reason)},
                        {"interrupted", item.interrupted},
                        {"seconds", item.seconds && std::isfinite(*item.seconds) ? ordered_json(*item.seconds)
                                                                                 : ordered_json(nullptr)}};
}

// Works out the figures in one pass. With a done item of 100 bytes that took 20 seconds, a running
// one of 50 bytes and a waiting one without an estimate, 50 bytes are left, the position is 2, and
// the time left is 50 * 20 / 100 = 10 seconds.
ordered_json overall_json(const QueueSnapshot& queue) {
    std::array<std::size_t, state_names.size()> counts{};
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_left = 0;
    std::uint64_t paced_bytes = 0;
    double paced_seconds = 0;
    std::optional<std::size_t> position;
    for (std::size_t place = 0; place < queue.items.size(); ++place) {
        const QueueItem& item = queue.items[place];
        ++counts[static_cast<std::size_t>(item.state)];
        // An item without an estimate counts as 0 bytes, so the byte figures and the time left
        // take no account of it.
        const std::uint64_t estimate = item.request.estimated_bytes.value_or(0);
        if (item.state == QueueItemState::running) position = place + 1;
        if (item.state == QueueItemState::done) {
            bytes_done += estimate;
            // The pace needs both bytes and time from the same item; an item with only one of them
            // would distort it, though its estimate still counts as done.
            if (item.seconds && *item.seconds > 0 && estimate > 0) {
                paced_bytes += estimate;
                paced_seconds += *item.seconds;
            }
        } else if (item.state == QueueItemState::waiting || item.state == QueueItemState::running) {
            bytes_left += estimate;
        }
    }
    const auto count = [&](QueueItemState state) { return counts[static_cast<std::size_t>(state)]; };
    ordered_json seconds_left = nullptr;
    // Without a paced item the value stays null, which also keeps the division away from zero.
    if (paced_bytes > 0) seconds_left = std::round(static_cast<double>(bytes_left) * paced_seconds / paced_bytes);
    // An empty queue has not ended: there was nothing to finish.
    const bool ended = !queue.items.empty() && count(QueueItemState::waiting) == 0 && count(QueueItemState::running) == 0;
    return ordered_json{{"total", queue.items.size()},
                        {"waiting", count(QueueItemState::waiting)},
                        {"running", count(QueueItemState::running)},
                        {"done", count(QueueItemState::done)},
                        {"failed", count(QueueItemState::failed)},
                        {"skipped", count(QueueItemState::skipped)},
                        {"position", optional_json(position)},
                        {"bytesDone", bytes_done},
                        {"bytesLeft", bytes_left},
                        {"secondsLeft", seconds_left},
                        {"ended", ended}};
}

Expected<std::optional<std::string>, std::string> optional_text(const json& object, std::string_view member) {
    return optional_string_member(object, member);
}

// An absent member and null both mean that there is no error; anything else must be an object with
// both texts, and only `details` may be missing.
Expected<std::optional<AppError>, std::string> decode_error(const json& object, std::string_view member) {
    const auto found = object.find(member);
    if (found == object.end() || found->is_null()) return std::optional<AppError>();
    if (!found->is_object()) return fail("member `" + std::string(member) + "`: expected an object");
    const auto code = found->find("code");
    const auto message = found->find("message");
    if (code == found->end() || !code->is_string() || message == found->end() || !message->is_string()) {
        return fail("member `" + std::string(member) + "`: expected `code` and `message` texts");
    }
    auto details = optional_text(*found, "details");
    if (!details) return fail("member `" + std::string(member) + "`: " + details.error());
    return std::optional<AppError>(AppError{code->get<std::string>(), message->get<std::string>(), *details});
}

// The id is read first so that the later messages can name the item they refuse.
Expected<QueueItem, std::string> decode_item(const json& value) {
    if (!value.is_object()) return fail("an item is not an object");
    QueueItem item;
    const auto id = value.find("id");
    if (id == value.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() == 0) {
        return fail("an item has no positive integer `id`");
    }
    item.id = id->get<std::uint64_t>();
    const auto request = value.find("request");
    if (request == value.end()) return fail("item " + std::to_string(item.id) + ": missing member `request`");
    auto decoded = decode_queue_request(*request);
    if (!decoded) return fail("item " + std::to_string(item.id) + ": " + decoded.error());
    item.request = std::move(decoded->request);
    item.unavailable_reason = std::move(decoded->unavailable_reason);
    // A missing, non-text or unknown state all lead to the end of the table and refuse the item,
    // rather than guessing a state for it.
    const auto state = value.find("state");
    const auto named = state == value.end() || !state->is_string()
                           ? state_names.end()
                           : std::ranges::find(state_names, state->get<std::string>(),
                                               [](const auto& pair) { return std::string(pair.second); });
    if (named == state_names.end()) return fail("item " + std::to_string(item.id) + ": no known `state`");
    item.state = named->first;
    auto file_path = optional_text(value, "filePath");
    auto reason = optional_text(value, "reason");
    auto error = decode_error(value, "error");
    if (!file_path || !reason || !error) return fail("item " + std::to_string(item.id) + ": a member of the wrong type");
    item.file_path = std::move(file_path).value();
    item.reason = std::move(reason).value();
    item.error = std::move(error).value();
    // Unlike the members above, these two do not refuse the item when they have the wrong type: it
    // keeps the value it was created with.
    if (const auto interrupted = value.find("interrupted"); interrupted != value.end() && interrupted->is_boolean()) {
        item.interrupted = interrupted->get<bool>();
    }
    if (const auto seconds = value.find("seconds"); seconds != value.end() && seconds->is_number()) {
        item.seconds = seconds->get<double>();
    }
    return item;
}

}  // namespace

// The members come out in the order given here, and "items" has to stay last: KeptQueueText::text
// cuts the end of this form open to put the items in.
ordered_json kept_queue_json(const QueueSnapshot& queue) {
    ordered_json items = ordered_json::array();
    for (const auto& item : queue.items) items.push_back(item_json(item));
    return ordered_json{{"paused", queue.paused},
                        {"pauseReason", error_json(queue.pause_reason)},
                        {"nextId", queue.next_id},
                        {"items", std::move(items)}};
}

// Serializes the head with an empty list, then appends the items' texts itself. The cached texts
// come from item_json, as in kept_queue_json, which keeps both results the same.
std::string KeptQueueText::text(const QueueSnapshot& queue) {
    ordered_json head = kept_queue_json(QueueSnapshot{queue.paused, queue.pause_reason, {}, queue.next_id});
    std::string out = head.dump();
    // `"items":[]}` ends the text; the items go between the brackets.
    out.resize(out.size() - 2);
    // The entries in use move into this map, so what remains in the old one belongs to items that
    // have left the queue and goes with it at the end.
    std::unordered_map<std::uint64_t, Cached> now;
    now.reserve(queue.items.size());
    bool first = true;
    for (const auto& item : queue.items) {
        auto cached = items_.find(item.id);
        // The whole item is compared, not only its id, so a change in one member is enough to
        // write its text anew and replace the stale entry.
        if (cached == items_.end() || !(cached->second.item == item)) {
            cached = items_.insert_or_assign(item.id, Cached{item, item_json(item).dump()}).first;
        }
        if (!first) out += ',';
        first = false;
        out += cached->second.text;
        // The text is appended before this line because extracting the entry invalidates the
        // iterator. The node itself moves over, without copying the item or its text.
        now.insert(items_.extract(cached));
    }
    items_ = std::move(now);
    out += "]}";
    return out;
}

ordered_json page_queue_json(const QueueSnapshot& queue) {
    ordered_json out = kept_queue_json(queue);
    out["overall"] = overall_json(queue);
    return out;
}

// Reads the kept members only; an "overall" in the input is ignored, being derived again from the
// items.
Expected<QueueSnapshot, std::string> decode_kept_queue(const json& value) {
    if (!value.is_object()) return fail("the queue is not an object");
    QueueSnapshot queue;
    const auto paused = value.find("paused");
    if (paused == value.end() || !paused->is_boolean()) return fail("missing boolean `paused`");
    queue.paused = paused->get<bool>();
    auto reason = decode_error(value, "pauseReason");
    if (!reason) return fail(reason.error());
    queue.pause_reason = std::move(reason).value();
    // Without a usable `nextId` the snapshot's initial value stays, and the queue is still
    // accepted.
    if (const auto next = value.find("nextId"); next != value.end() && next->is_number_unsigned()) {
        queue.next_id = next->get<std::uint64_t>();
    }
    const auto items = value.find("items");
    if (items == value.end() || !items->is_array()) return fail("missing array `items`");
    std::set<std::uint64_t> ids;
    for (const auto& each : *items) {
        auto item = decode_item(each);
        if (!item) return fail(item.error());
        // Ids must be unique, since the page's commands address an item by its id alone and
        // KeptQueueText caches by it.
        if (!ids.insert(item->id).second) return fail("item " + std::to_string(item->id) + " appears twice");
        queue.items.push_back(std::move(item).value());
    }
    return queue;
}

// Both decoders read the same object, because "unavailableReason" lies beside the request's own
// members.
Expected<DownloadQueue::Request, std::string> decode_queue_request(const json& value) {
    auto request = decode_download_request(value);
    if (!request) return fail(std::move(request).error());
    auto unavailable = optional_string_member(value, "unavailableReason");
    if (!unavailable) return fail(std::move(unavailable).error());
    return DownloadQueue::Request{std::move(request).value(), std::move(unavailable).value()};
}

}  // namespace tovra
