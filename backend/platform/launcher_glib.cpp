#include "platform/launcher.h"

#include <glib.h>

#include "platform/child_process.h"
#include "platform/own_environment.h"

namespace tovra::platform {

namespace {
// Found through PATH like any desktop program, which also lets tests stand in for it.
constexpr const char* default_handler = "xdg-open";
}  // namespace

Expected<Done, std::string> open_with_default_handler(std::string_view target) {
    std::string argument(target);
    char* argv[] = {const_cast<char*>(default_handler), argument.data(), nullptr};
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib forks twice. The handler, whose parent is gone,
    // is adopted by us, as we are the subreaper of what we start; once it has ended, the next
    // open or the end of a run reaps it. The handler gets none of our streams: the headless
    // host speaks its protocol on them.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL |
                                                G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    reap_orphans();
    char** environment = environment_for_opened_programs();
    const gboolean started = g_spawn_async(nullptr, argv, environment, flags, nullptr, nullptr, nullptr, &error);
    g_strfreev(environment);
    if (!started) {
        std::string description = error ? error->message : "the default handler could not be started";
        g_clear_error(&error);
        return fail(std::move(description));
    }
    return Done{};
}

}  // namespace tovra::platform
