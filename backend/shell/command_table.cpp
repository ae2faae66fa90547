#include "shell/command_table.h"

#include "engine/video_metadata.h"
#include "shell/app_error.h"
#include "shell/arguments.h"

namespace tovra {
namespace {

using nlohmann::json;

template <class T>
CallAnswer answer(Result<T> result) {
    if (!result) return CallFailure{to_json(result.error())};
    return CallSuccess{to_json(result.value())};
}

CallAnswer get_video_info_command(CommandContext& context, const json& arguments) {
    auto url = string_argument(arguments, "get_video_info", "url");
    if (!url) return CallRejection{url.error()};
    return answer(get_video_info(context.app, *url));
}

}  // namespace

std::vector<Command> command_table() {
    return {
        {"get_video_info", CommandMode::task, get_video_info_command},
    };
}

}  // namespace tovra
