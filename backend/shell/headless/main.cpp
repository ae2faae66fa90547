// tovra-headless: the backend's commands without a window, one JSON request per input line
// and one JSON answer or event per output line. For scripting, debugging and tests.

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "engine/job_state.h"
#include "engine/unfinished_downloads.h"
#include "supply/update_leftovers.h"
#include "platform/end_requests.h"
#include "shell/command_table.h"
#include "shell/dispatcher.h"
#include "shell/headless/headless_app.h"
#include "shell/headless/host_end.h"
#include "shell/headless/line_writer.h"
#include "shell/headless/pending_calls.h"
#include "shell/queue_service.h"
#include "shell/request_line.h"

namespace tovra::headless {
namespace {

int run() {
    // Beside the commands, never before them: a recorded folder may no longer answer.
    recover_unfinished_downloads_in_background();
    remove_engine_update_leftovers();
    LineWriter writer;
    HeadlessApp app(writer);
    RuntimeState state;
    QueueService queue(app, state);
    PendingCalls pending;
    WorkerPool pool(default_worker_count);
    Dispatcher dispatcher(command_table(), CommandContext{app, state, &queue}, pool);
    end_on_request(state, pending);

    std::string text;
    for (LineRead read; (read = read_request_text(std::cin, text)) != LineRead::end_of_input;) {
        if (read == LineRead::too_long) {
            writer.write(rejection_line("a request line must not be longer than " +
                                        std::to_string(request_line_limit) + " bytes"));
            continue;
        }
        auto request = read_request_line(text);
        if (!request) {
            writer.write(rejection_line(std::move(request).error()));
            continue;
        }
        pending.add();
        dispatcher.dispatch(request->command, std::move(request->arguments),
                            [&writer, &pending, id = std::move(request->id)](CallAnswer answer) mutable {
                                writer.write(answer_line(std::move(id), std::move(answer)));
                                pending.finish();
                            });
    }
    pending.wait_idle();
    // A queue that was set going runs to its end, or until something pauses it.
    queue.wait_until_idle();
    // A request to end arrived meanwhile and is ending the process; it needs everything here.
    if (!claim_normal_end()) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    return 0;
}

}  // namespace
}  // namespace tovra::headless

int main() {
    std::ios::sync_with_stdio(false);
    // Without it the host still serves, but a signal ends it without stopping the download.
    (void)tovra::platform::watch_for_end_requests();
    return tovra::headless::run();
}
