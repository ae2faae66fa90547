#include "supply/rollback_guard.h"

#include "supply/release_dates.h"

namespace tovra {

std::optional<std::string> rollback_refusal(const EngineFloor& in_use, const std::string& version,
                                            const std::string& sha256) {
    // Without an order nothing could tell an old release from a new one.
    if (!compare_release_versions(version, version)) {
        return "it reports version " + version + ", which is not a release date that can be ordered";
    }
    const auto order = compare_release_versions(version, in_use.version);
    if (!order || *order > 0) return std::nullopt;
    if (*order < 0) {
        return "it reports version " + version + ", older than the engine in use, version " + in_use.version;
    }
    if (!in_use.sha256 || sha256 == *in_use.sha256) return std::nullopt;
    return "it reports version " + version + ", the version of the engine in use, but its SHA-256 is " + sha256 +
           " where the engine in use has " + *in_use.sha256;
}

}  // namespace tovra
