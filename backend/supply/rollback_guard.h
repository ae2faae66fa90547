#pragma once

// A correctly signed release can still be an old one, served by a stuck mirror or cache;
// installing it would take the user back to an engine that was already replaced.

#include <chrono>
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

// The floor an engine of `version` sets on `today`: nothing when its date lies more than a day
// ahead. No genuine release is dated after the day it is signed, so such a version was made
// up, and as a floor it would refuse every real release until that date.
std::optional<EngineFloor> believable_floor(EngineFloor in_use, std::chrono::sys_days today);

// Why a release of `version` signed at `signed_at` cannot be genuine: its date lies more than a
// day after its own signature (time zones and a release cut just before midnight fit in that
// day). Nothing when it can be.
std::optional<std::string> version_after_signature(const std::string& version,
                                                   std::chrono::system_clock::time_point signed_at);

}  // namespace tovra
