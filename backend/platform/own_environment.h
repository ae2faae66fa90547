#pragma once

namespace tovra::platform {

// Variables the application sets for itself and for the helper processes it starts (WebKit's
// web and network processes inherit them), which the programs it opens for the user, a browser
// or a video player, must not inherit: a browser built on WebKit would lose its GPU renderer,
// a player its OpenGL. Called at start-up, before any thread starts.
//
// Sets `name` to `value` unless the user has set it, to any value, an empty one too; only a
// variable set here is left out for the programs opened for the user.
void set_own_default(const char* name, const char* value);

// This process's environment without the variables set_own_default set, for g_spawn's envp;
// free it with g_strfreev.
char** environment_for_opened_programs();

}  // namespace tovra::platform
