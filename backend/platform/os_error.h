#pragma once

// The operating system's own description of an errno value, as error details show it.

#include <string>
#include <system_error>

namespace tovra::platform {

// "No such file or directory (os error 2)": the system's sentence keeps the detail readable,
// the number keeps it unambiguous across locales.
inline std::string os_error_text(int error_number) {
    return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace tovra::platform
