#pragma once

// The JSON form of the download queue: what get_queue answers, what queue_changed carries and,
// without the derived figures, what the queue file keeps.
//
//   {"paused": bool, "pauseReason": AppError|null, "nextId": n,
//    "items": [{"id", "request", "state", "progress", "filePath", "error", "reason",
//               "interrupted", "seconds"}],
//    "overall": {...}}                                   (page form only)
//
// A request is decode_download_request's object, with "unavailableReason" beside it.

#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "engine/download_queue.h"

namespace tovra {

// What the queue file keeps.
nlohmann::ordered_json kept_queue_json(const QueueSnapshot& queue);

// kept_queue_json(queue).dump(), byte for byte, from the text of each item as it was the last
// time: a change touches one item or two, and a list of a thousand is rewritten on every one.
class KeptQueueText {
public:
    std::string text(const QueueSnapshot& queue);

private:
    struct Cached {
        QueueItem item;
        std::string text;
    };
    std::unordered_map<std::uint64_t, Cached> items_;
};

// The page's form: the kept form and "overall", the figures of the whole queue: "total", the
// counts of each state, "position" (the running item's place among all, "3 من 12"), "bytesDone"
// and "bytesLeft" from the requests' estimates, "secondsLeft" from the pace of the items done
// (null until one has finished with an estimate), and "ended" once nothing waits or runs.
nlohmann::ordered_json page_queue_json(const QueueSnapshot& queue);

// The kept form back; the error names what is wrong. Every item must decode, or nothing does.
Expected<QueueSnapshot, std::string> decode_kept_queue(const nlohmann::json& value);

// One request of enqueue_downloads: decode_download_request's object, with an optional
// "unavailableReason" text from the listing.
Expected<DownloadQueue::Request, std::string> decode_queue_request(const nlohmann::json& value);

}  // namespace tovra
