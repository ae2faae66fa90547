// tovra-headless: the backend's commands without a window, one JSON request per input line
// and one JSON answer or event per output line. For scripting, debugging and tests.

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>

#include "engine/job_state.h"
#include "shell/command_table.h"
#include "shell/dispatcher.h"
#include "shell/headless/headless_app.h"
#include "shell/headless/line_writer.h"

namespace tovra::headless {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

ordered_json answer_line(const json& id, CallAnswer answer) {
    ordered_json line;
    line["id"] = id;
    if (auto* success = std::get_if<CallSuccess>(&answer)) {
        line["ok"] = std::move(success->value);
    } else if (auto* failure = std::get_if<CallFailure>(&answer)) {
        line["error"] = std::move(failure->error);
    } else {
        line["error"] = std::get<CallRejection>(answer).text;
    }
    return line;
}

// Counts calls that have not answered yet, so end of input can wait for them.
class PendingCalls {
public:
    void add() {
        std::lock_guard guard(mutex_);
        ++count_;
    }
    void finish() {
        std::lock_guard guard(mutex_);
        if (--count_ == 0) idle_.notify_all();
    }
    void wait_idle() {
        std::unique_lock guard(mutex_);
        idle_.wait(guard, [this] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    int count_ = 0;
};

int run() {
    LineWriter writer;
    HeadlessApp app(writer);
    RuntimeState state;
    PendingCalls pending;
    WorkerPool pool(default_worker_count);
    Dispatcher dispatcher(command_table(), CommandContext{app, state}, pool);

    std::string text;
    while (std::getline(std::cin, text)) {
        const json request = json::parse(text, nullptr, false);
        const auto command = request.is_object() ? request.find("cmd") : request.end();
        if (!request.is_object() || command == request.end() || !command->is_string()) {
            writer.write(answer_line(nullptr, CallRejection{"expected {\"id\": ..., \"cmd\": \"<name>\", \"args\": {...}}"}));
            continue;
        }
        const json id = request.value("id", json());
        const json arguments = request.value("args", json::object());
        pending.add();
        dispatcher.dispatch(command->get<std::string>(), arguments, [&writer, &pending, id](CallAnswer answer) {
            writer.write(answer_line(id, std::move(answer)));
            pending.finish();
        });
    }
    pending.wait_idle();
    return 0;
}

}  // namespace
}  // namespace tovra::headless

int main() {
    std::ios::sync_with_stdio(false);
    return tovra::headless::run();
}
