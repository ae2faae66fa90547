/*
 * Finds a command by name and runs it in one of three ways: wholly on the calling thread, wholly
 * on the pool, or started on the caller and finished on the pool. Exceptions derived from
 * std::exception become rejections in guarded, so these paths still reach respond.
 */
#include "shell/dispatcher.h"

#include <exception>

namespace tovra {
namespace {

// A handler that throws still owes the page its one answer.
template <class Work>
auto guarded(std::string_view name, Work&& work) -> decltype(work()) {
    using Outcome = decltype(work());
    try {
        return work();
    } catch (const std::exception& error) {
        // Outcome is CallAnswer or TaskStart, and a CallAnswer converts to both; a start that
        // throws therefore ends the call without posting anything.
        return Outcome(CallAnswer(CallRejection{"command " + std::string(name) + " failed: " + error.what()}));
    }
}

CallAnswer run_guarded(const Command& command, CommandContext& context, const nlohmann::json& arguments) {
    return guarded(command.name, [&] { return command.run(context, arguments); });
}

}  // namespace

Dispatcher::Dispatcher(std::vector<Command> table, CommandContext context, WorkerPool& pool)
    : table_(std::move(table)), context_(context), pool_(pool) {}

void Dispatcher::dispatch(std::string_view name, nlohmann::json arguments, Responder respond) {
    const Command* command = nullptr;
    for (const auto& entry : table_) {
        // The scan does not stop at a match, so of two entries with one name the later wins.
        if (entry.name == name) command = &entry;
    }
    if (command == nullptr) {
        respond(CallRejection{"command " + std::string(name) + " not found"});
        return;
    }
    if (command->mode == CommandMode::task_started_inline) {
        TaskStart started = guarded(command->name, [&]() -> TaskStart { return command->start(context_, arguments); });
        if (auto* answer = std::get_if<CallAnswer>(&started)) {
            respond(std::move(*answer));
            return;
        }
        // The name comes from the table, since the caller's view may be gone when the job runs.
        pool_.post([name = command->name, rest = std::get<TaskRest>(std::move(started)),
                    respond = std::move(respond)] { respond(guarded(name, rest)); });
        return;
    }
    if (command->mode == CommandMode::inline_call) {
        respond(run_guarded(*command, context_, arguments));
        return;
    }
    // The job keeps a pointer into table_, so the dispatcher must outlive it.
    pool_.post([this, command, arguments = std::move(arguments), respond = std::move(respond)] {
        respond(run_guarded(*command, context_, arguments));
    });
}

}  // namespace tovra
