#pragma once

#include <string>
#include <string_view>

#include "core/expected.h"

namespace tovra::platform {

// Hands a file, folder or web address to the desktop's default handler as one argument and
// returns once the handler has started, without waiting for it. Once it has ended it is reaped
// by the next open or the end of a run, so that no zombies accumulate. The error
// is the description of why the handler could not be started.
Expected<Done, std::string> open_with_default_handler(std::string_view target);

}  // namespace tovra::platform
