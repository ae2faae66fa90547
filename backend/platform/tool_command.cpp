/*
 * Starts a command's program or, if that fails, its fallback with the same arguments and
 * environment; the second result then replaces the first.
 */
#include "platform/tool_command.h"

namespace tovra {

Expected<std::unique_ptr<platform::ChildProcess>, std::string> start_streaming(const EngineCommand& command) {
    auto child = platform::start_child(command.program, command.arguments, command.environment);
    if (!child && command.fallback_program) {
        return platform::start_child(*command.fallback_program, command.arguments, command.environment);
    }
    return child;
}

}  // namespace tovra
