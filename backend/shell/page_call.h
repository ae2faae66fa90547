#pragma once

// A call from the page as the window's bridge script sends it: {"command": name, "args": value}
// as JSON text.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/expected.h"

namespace tovra {

struct PageCall {
    std::string command;
    nlohmann::json arguments;  // an empty object when absent
};

// The call, or the text the shell rejects the message with.
Expected<PageCall, std::string> read_page_call(std::string_view message);

}  // namespace tovra
