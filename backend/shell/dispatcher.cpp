#include "shell/dispatcher.h"

#include <exception>

namespace tovra {
namespace {

// A handler that throws still owes the page its one answer.
CallAnswer run_guarded(const Command& command, CommandContext& context, const nlohmann::json& arguments) {
    try {
        return command.run(context, arguments);
    } catch (const std::exception& error) {
        return CallRejection{"command " + std::string(command.name) + " failed: " + error.what()};
    }
}

}  // namespace

Dispatcher::Dispatcher(std::vector<Command> table, CommandContext context, WorkerPool& pool)
    : table_(std::move(table)), context_(context), pool_(pool) {}

void Dispatcher::dispatch(std::string_view name, nlohmann::json arguments, Responder respond) {
    const Command* command = nullptr;
    for (const auto& entry : table_) {
        if (entry.name == name) command = &entry;
    }
    if (command == nullptr) {
        respond(CallRejection{"command " + std::string(name) + " not found"});
        return;
    }
    if (command->mode == CommandMode::inline_call) {
        respond(run_guarded(*command, context_, arguments));
        return;
    }
    pool_.post([this, command, arguments = std::move(arguments), respond = std::move(respond)] {
        respond(run_guarded(*command, context_, arguments));
    });
}

}  // namespace tovra
