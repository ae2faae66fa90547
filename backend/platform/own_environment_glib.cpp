/*
 * Records the name of each default it adds to the process environment, so that a copy can be built
 * without them; a variable already present is neither changed nor recorded, and so stays in the
 * copy.
 */
#include "platform/own_environment.h"

#include <glib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tovra::platform {
namespace {

// Written only at start-up, before any thread that reads it exists.
std::vector<std::string>& own_defaults() {
    static std::vector<std::string> names;
    return names;
}

}  // namespace

void set_own_default(const char* name, const char* value) {
    if (std::getenv(name) != nullptr) {
        return;
    }
    setenv(name, value, 0);
    own_defaults().emplace_back(name);
}

char** environment_for_opened_programs() {
    char** environment = g_get_environ();
    for (const std::string& name : own_defaults()) {
        // The call consumes the array passed in, so only the returned one may be used.
        environment = g_environ_unsetenv(environment, name.c_str());
    }
    return environment;
}

}  // namespace tovra::platform
