#pragma once

// Routes a page call to its command: decodes the arguments, runs the handler inline or on
// the worker pool, and answers exactly once.

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/worker_pool.h"

namespace tovra {

class AppHandle;
class RuntimeState;
class QueueService;

struct CallSuccess {
    nlohmann::ordered_json value;
};
// The command's AppError, as its JSON object.
struct CallFailure {
    nlohmann::ordered_json error;
};
// The shell's own refusal (unknown command, bad argument): a plain text.
struct CallRejection {
    std::string text;
};
using CallAnswer = std::variant<CallSuccess, CallFailure, CallRejection>;

// Receives the one answer of a call; may be invoked on any thread.
using Responder = std::function<void(CallAnswer)>;

struct CommandContext {
    AppHandle& app;
    RuntimeState& state;
    // The download queue's commands answer busy without it.
    QueueService* queue = nullptr;
};

// The part of a task that runs on the pool, once its start has run on the calling thread.
using TaskRest = std::function<CallAnswer()>;
// What a start gives: the call's answer already, or the rest of its work.
using TaskStart = std::variant<CallAnswer, TaskRest>;

// `task_started_inline` is for a task whose place among the calls counts: its start takes what
// it needs (the download slot) on the thread that delivers the calls, so a call delivered right
// after it (a cancel) finds it there, however late the pool gets to its rest.
enum class CommandMode { inline_call, task, task_started_inline };

struct Command {
    std::string_view name;
    CommandMode mode;
    // inline_call and task: decodes the page's arguments and runs the handler.
    std::function<CallAnswer(CommandContext&, const nlohmann::json& arguments)> run;
    // task_started_inline: decodes the page's arguments and starts the handler; must not wait.
    std::function<TaskStart(CommandContext&, const nlohmann::json& arguments)> start = nullptr;
};

class Dispatcher {
public:
    Dispatcher(std::vector<Command> table, CommandContext context, WorkerPool& pool);

    void dispatch(std::string_view name, nlohmann::json arguments, Responder respond);

private:
    std::vector<Command> table_;
    CommandContext context_;
    WorkerPool& pool_;
};

}  // namespace tovra
