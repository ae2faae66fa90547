#pragma once

// A correctly signed release can still be an old one, served by a stuck mirror or cache;
// installing it would take the user back to an engine that was already replaced.

#include <optional>
#include <string>

namespace tovra {

// The engine in use, as far as a new release is measured against it.
struct EngineFloor {
    std::string version;
    // Known for a managed engine in the one-folder form, whose hash is of the same archive a
    // release lists. The engine beside the executable is another build (a distribution's), and
    // a single file as earlier updates installed it the same release packaged otherwise: a
    // release of either one's version is not a rebuild of it.
    std::optional<std::string> sha256;
};

// Why an executable reporting `version` with `sha256` must not replace the engine in use,
// described by `in_use`: its version cannot be ordered, it is older, or it is the same version
// with other contents. Nothing when it may: newer, or the engine in use has no version that
// can be ordered (no release that could have been checked, which a verified one replaces).
std::optional<std::string> rollback_refusal(const EngineFloor& in_use, const std::string& version,
                                            const std::string& sha256);

}  // namespace tovra
