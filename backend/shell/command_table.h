#pragma once

#include <vector>

#include "shell/dispatcher.h"

namespace tovra {

// Every command the page may call, with its mode and argument decoding.
std::vector<Command> command_table();

}  // namespace tovra
