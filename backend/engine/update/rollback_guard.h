#pragma once

// A correctly signed release can still be an old one, served by a stuck mirror or cache;
// installing it would take the user back to an engine that was already replaced.

#include <optional>
#include <string>

#include "engine/update/managed_engine.h"

namespace tovra {

// Why an executable reporting `version` with `sha256` must not replace the managed engine in
// use, described by `in_use`: it is older, or the same version with other contents. Nothing
// when it may (newer, or the engine in use has no comparable version).
std::optional<std::string> rollback_refusal(const EngineRecord& in_use, const std::string& version,
                                            const std::string& sha256);

}  // namespace tovra
