/*
 * Gives the dispatcher its rows for the download queue. A handler that needs arguments checks them
 * first and answers a rejection text when they are malformed. Then queue_of finds the queue or
 * gives an AppError, which becomes a failure, and only after that is the queue called and its
 * result wrapped as a success. Enqueuing and reading the queue are tasks for the worker pool; the
 * other commands run inline.
 */
#include "shell/queue_commands.h"

#include "shell/queue_contract.h"
#include "shell/queue_service.h"

namespace tovra {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A paste or a list of at most 5,000 entries, several times over.
constexpr std::size_t max_requests_per_call = 20000;

// The queue can be missing in two ways: the host passed no service, or the service has no queue
// because it did not get the lock. Both reach the caller as an error.
Result<DownloadQueue*> queue_of(CommandContext& context) {
    if (context.queue == nullptr) return fail(make_error(errors::busy_app_busy, "this host runs no download queue"));
    return context.queue->queue();
}

// Accepts 7, but refuses 0, -7, 7.0 and "7", since only a JSON integer without a sign parses as
// unsigned.
Expected<std::uint64_t, std::string> id_argument(const json& arguments, std::string_view command) {
    const auto refusal = "command `" + std::string(command) + "`: argument `id`: expected a positive integer";
    if (!arguments.is_object()) return fail(refusal);
    const auto id = arguments.find("id");
    if (id == arguments.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() == 0) return fail(refusal);
    return id->get<std::uint64_t>();
}

CallAnswer enqueue_command(CommandContext& context, const json& arguments) {
    const auto requests = arguments.is_object() ? arguments.find("requests") : arguments.end();
    if (!arguments.is_object() || requests == arguments.end() || !requests->is_array()) {
        return CallRejection{"command `enqueue_downloads`: argument `requests`: expected an array"};
    }
    // Checked before decoding, so an oversized list costs no decoding; exactly 20,000 requests
    // still pass.
    if (requests->size() > max_requests_per_call) {
        return CallRejection{"command `enqueue_downloads`: argument `requests`: more than " +
                             std::to_string(max_requests_per_call) + " requests"};
    }
    // Everything is decoded before the queue is touched, so one malformed request refuses the
    // whole call and nothing is added. Places count from zero: a bad third entry is named "request
    // 2".
    std::vector<DownloadQueue::Request> decoded;
    for (std::size_t place = 0; place < requests->size(); ++place) {
        auto request = decode_queue_request((*requests)[place]);
        if (!request) {
            return CallRejection{"command `enqueue_downloads`: argument `requests`: request " + std::to_string(place) +
                                 ": " + request.error()};
        }
        decoded.push_back(std::move(request).value());
    }
    auto queue = queue_of(context);
    if (!queue) return CallFailure{to_json(queue.error())};
    const auto added = (*queue)->enqueue(std::move(decoded));
    ordered_json refused = ordered_json::array();
    for (const auto& [place, error] : added.refused) refused.push_back({{"index", place}, {"error", to_json(error)}});
    return CallSuccess{ordered_json{{"added", added.ids}, {"duplicates", added.duplicates}, {"refused", refused}}};
}

// Asking with true hands over the queue file's problem, which page_form gives out once; a later
// get_queue finds null there.
CallAnswer get_queue_command(CommandContext& context, const json&) {
    if (auto queue = queue_of(context); !queue) return CallFailure{to_json(queue.error())};
    return CallSuccess{context.queue->page_form(true)};
}

// A command on one item: false from the queue is an id it does not hold in a fitting state.
template <bool (DownloadQueue::*act)(std::uint64_t)>
CallAnswer item_command(std::string_view name, CommandContext& context, const json& arguments) {
    auto id = id_argument(arguments, name);
    if (!id) return CallRejection{id.error()};
    auto queue = queue_of(context);
    if (!queue) return CallFailure{to_json(queue.error())};
    // A false from the queue is still a success: the page gets the value false, not an error.
    return CallSuccess{((*queue)->*act)(*id)};
}

template <void (DownloadQueue::*act)()>
CallAnswer whole_command(CommandContext& context, const json&) {
    auto queue = queue_of(context);
    if (!queue) return CallFailure{to_json(queue.error())};
    ((*queue)->*act)();
    return CallSuccess{nullptr};
}

}  // namespace

std::vector<Command> queue_commands() {
    return {
        {"enqueue_downloads", CommandMode::task, enqueue_command},
        {"get_queue", CommandMode::task, get_queue_command},
        {"cancel_queue_item", CommandMode::inline_call,
         [](CommandContext& context, const json& arguments) {
             return item_command<&DownloadQueue::cancel>("cancel_queue_item", context, arguments);
         }},
        {"retry_queue_item", CommandMode::inline_call,
         [](CommandContext& context, const json& arguments) {
             return item_command<&DownloadQueue::retry>("retry_queue_item", context, arguments);
         }},
        {"pause_queue", CommandMode::inline_call, whole_command<&DownloadQueue::pause>},
        {"resume_queue", CommandMode::inline_call, whole_command<&DownloadQueue::resume>},
        {"clear_finished_queue", CommandMode::inline_call, whole_command<&DownloadQueue::clear_finished>},
    };
}

}  // namespace tovra
