/*
 * Connects the page's command names to the engine, desktop and queue functions that do the work.
 * Each handler decodes its arguments first and returns a CallRejection at the first one that does
 * not decode, before any work begins. It then calls one function, and the result becomes either a
 * CallFailure holding the error's JSON or a CallSuccess holding the value's JSON, mostly through
 * answer. The download is split in two: its start runs in the handler and the rest is returned as
 * work to run later. Handlers that start, update or cancel something pass on the shared
 * context.state.
 */
#include "shell/command_table.h"

#include <chrono>
#include <memory>

#include "core/app_error.h"
#include "desktop/app_status.h"
#include "desktop/open_results.h"
#include "engine/cancellation.h"
#include "engine/download_job.h"
#include "engine/automatic_update.h"
#include "engine/engine_update.h"
#include "engine/job_state.h"
#include "engine/link_list.h"
#include "engine/list_folder.h"
#include "engine/playlist_listing.h"
#include "engine/video_metadata.h"
#include "platform/file_system.h"
#include "shell/arguments.h"
#include "shell/queue_commands.h"

namespace tovra {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The success_json overloads pick the JSON form of a result by its type. A plain Done has nothing
// to tell, so it becomes null, as does an empty optional text.
ordered_json success_json(const Done&) { return nullptr; }
ordered_json success_json(const std::string& text) { return text; }
ordered_json success_json(const std::optional<std::string>& text) { return text ? ordered_json(*text) : nullptr; }
// Any other result type lands here and needs a to_json overload; without one the command does not
// compile.
template <class Record>
ordered_json success_json(const Record& record) {
    return to_json(record);
}

// Turns an engine result into the call's answer. Errors here come from the work itself, which is
// why they are a CallFailure and not the CallRejection used for undecodable arguments.
template <class T>
CallAnswer answer(const Result<T>& result) {
    if (!result) return CallFailure{to_json(result.error())};
    return CallSuccess{success_json(result.value())};
}

CallAnswer get_app_status_command(CommandContext& context, const json&) {
    return answer(get_app_status(context.app));
}

CallAnswer get_video_info_command(CommandContext& context, const json& arguments) {
    auto url = string_argument(arguments, "get_video_info", "url");
    if (!url) return CallRejection{url.error()};
    // None when the page sends no browser or null; only a value that is not text is refused.
    auto browser = optional_string_argument(arguments, "get_video_info", "signInBrowser");
    if (!browser) return CallRejection{browser.error()};
    return answer(get_video_info(context.app, *url, *browser));
}

CallAnswer get_playlist_info_command(CommandContext& context, const json& arguments) {
    auto url = string_argument(arguments, "get_playlist_info", "url");
    if (!url) return CallRejection{url.error()};
    auto browser = optional_string_argument(arguments, "get_playlist_info", "signInBrowser");
    if (!browser) return CallRejection{browser.error()};
    return answer(get_playlist_info(context.app, *url, *browser));
}

CallAnswer parse_links_command(CommandContext&, const json& arguments) {
    auto text = string_argument(arguments, "parse_links", "text");
    if (!text) return CallRejection{text.error()};
    return answer(parse_pasted_links(*text));
}

// Returns either a finished CallAnswer, when decoding or starting fails, or a TaskRest that still
// has to be run. start_download is called before this function returns, so a refused start is
// answered without any later work.
TaskStart download_video_command(CommandContext& context, const json& arguments) {
    auto request = request_argument(arguments, "download_video", "request");
    if (!request) return CallAnswer(CallRejection{request.error()});
    auto started = start_download(context.state, *request);
    if (!started) return CallAnswer(CallFailure{to_json(started.error())});
    // A task's work must be copyable; the download's slot is not, so it is shared.
    auto download = std::make_shared<StartedDownload>(std::move(started).value());
    // The app is captured by reference and has to outlive the returned work, while the started
    // download is kept alive by the shared pointer in each copy of it.
    return TaskRest([&app = context.app, download] { return answer(finish_download(app, *download)); });
}

// {"parent", "name", "create"?}: the path of the list's folder, made when asked; the page shows
// it before the download and makes it when the download is asked for.
CallAnswer list_folder_command(CommandContext&, const json& arguments) {
    auto parent = string_argument(arguments, "list_folder", "parent");
    if (!parent) return CallRejection{parent.error()};
    auto name = string_argument(arguments, "list_folder", "name");
    if (!name) return CallRejection{name.error()};
    auto create = optional_flag_argument(arguments, "list_folder", "create");
    if (!create) return CallRejection{create.error()};
    // The folder is a path that path_text must turn into text, so the result is unpacked here and
    // not passed to answer.
    auto folder = list_folder(*parent, *name, *create);
    if (!folder) return CallFailure{to_json(folder.error())};
    return CallSuccess{platform::path_text(*folder)};
}

CallAnswer choose_download_dir_command(CommandContext& context, const json& arguments) {
    auto current = string_argument(arguments, "choose_download_dir", "current");
    if (!current) return CallRejection{current.error()};
    return answer(choose_download_dir(context.app, *current));
}

// Without arguments the user's button: update now. With {"automatic": true} the page's own
// regular check, which only reaches the network when a check is due.
CallAnswer update_engine_command(CommandContext& context, const json& arguments) {
    auto automatic = optional_flag_argument(arguments, "update_engine", "automatic");
    if (!automatic) return CallRejection{automatic.error()};
    // An absent or null flag decodes to false and so takes the user's path below.
    if (*automatic) {
        return answer(update_engine_automatically(context.app, context.state, std::chrono::system_clock::now()));
    }
    return answer(update_engine(context.app, context.state));
}

CallAnswer open_x_profile_command(CommandContext&, const json&) { return answer(open_x_profile()); }

// Receives the same context.state that update_engine_command hands to the update, which is the
// link between the two calls. cancel_download_command pairs with download_video_command in the
// same way.
CallAnswer cancel_engine_update_command(CommandContext& context, const json&) {
    return answer(cancel_engine_update(context.state));
}

CallAnswer cancel_download_command(CommandContext& context, const json&) {
    return answer(cancel_download(context.state));
}

// The function to open with is a template argument, so one body serves both files and folders. The
// command name is passed separately because refusals quote it.
template <Result<Done> (*open)(std::string_view)>
CallAnswer open_path_command(std::string_view name, const json& arguments) {
    auto path = string_argument(arguments, name, "path");
    if (!path) return CallRejection{path.error()};
    return answer(open(*path));
}

}  // namespace

// Builds a new table on every call. A row's name and the name its handler gives to the argument
// decoders are separate strings: the second only appears in refusals, so a renamed command needs
// both changed. download_video leaves the plain handler null and fills the fourth field, since its
// handler returns a TaskStart.
std::vector<Command> command_table() {
    std::vector<Command> table{
        {"get_app_status", CommandMode::task, get_app_status_command},
        {"get_video_info", CommandMode::task, get_video_info_command},
        {"get_playlist_info", CommandMode::task, get_playlist_info_command},
        {"parse_links", CommandMode::task, parse_links_command},
        {"download_video", CommandMode::task_started_inline, nullptr, download_video_command},
        {"choose_download_dir", CommandMode::task, choose_download_dir_command},
        {"list_folder", CommandMode::task, list_folder_command},
        {"update_engine", CommandMode::task, update_engine_command},
        {"open_x_profile", CommandMode::inline_call, open_x_profile_command},
        {"cancel_download", CommandMode::inline_call, cancel_download_command},
        {"cancel_engine_update", CommandMode::inline_call, cancel_engine_update_command},
        {"open_file", CommandMode::inline_call,
         [](CommandContext&, const json& arguments) { return open_path_command<open_file>("open_file", arguments); }},
        {"open_folder", CommandMode::inline_call,
         [](CommandContext&, const json& arguments) {
             return open_path_command<open_folder>("open_folder", arguments);
         }},
    };
    // The download queue's commands (shell/queue_commands.h).
    auto queue = queue_commands();
    table.insert(table.end(), queue.begin(), queue.end());
    return table;
}

}  // namespace tovra
