/*
 * Judges by release date whether a new engine may replace the one in use, answering with the
 * refusal as text or with nullopt for no objection. An update first holds the release's date
 * against its signature, then passes the engine in use through believable_floor, and only a floor
 * that survives reaches rollback_refusal. Today's date, signing time and hashes come in as
 * arguments.
 */
#include "supply/rollback_guard.h"

#include "supply/release_dates.h"

namespace tovra {

std::optional<std::string> rollback_refusal(const EngineFloor& in_use, const std::string& version,
                                            const std::string& sha256) {
    // Without an order nothing could tell an old release from a new one.
    if (!compare_release_versions(version, version)) {
        return "it reports version " + version + ", which is not a release date that can be ordered";
    }
    // The new version is known to be orderable here, so an empty order means the engine in use has
    // no date to compare.
    const auto order = compare_release_versions(version, in_use.version);
    if (!order || *order > 0) return std::nullopt;
    if (*order < 0) {
        return "it reports version " + version + ", older than the engine in use, version " + in_use.version;
    }
    // Same date: without a recorded hash a rebuild cannot be told apart, so it passes.
    if (!in_use.sha256 || sha256 == *in_use.sha256) return std::nullopt;
    return "it reports version " + version + ", the version of the engine in use, but its SHA-256 is " + sha256 +
           " where the engine in use has " + *in_use.sha256;
}

std::optional<EngineFloor> believable_floor(EngineFloor in_use, std::chrono::sys_days today) {
    const auto day = release_day(in_use.version);
    if (day && *day > today + std::chrono::days(1)) return std::nullopt;
    return in_use;
}

std::optional<std::string> version_after_signature(const std::string& version,
                                                   std::chrono::system_clock::time_point signed_at) {
    const auto day = release_day(version);
    if (!day) return "it reports version " + version + ", which is not a release date";
    // In whole days: a date in year 9999 is out of the clock's range in its own ticks.
    const auto signed_on = std::chrono::floor<std::chrono::days>(signed_at);
    // Signed on 2026-02-02 at any hour, 2026.02.03 passes and 2026.02.04 is refused.
    if (*day <= signed_on + std::chrono::days(1)) return std::nullopt;
    const auto signed_day = std::chrono::year_month_day{signed_on};
    return "it reports version " + version + ", dated more than a day after its signature of " +
           std::to_string(static_cast<int>(signed_day.year())) + "-" +
           std::to_string(static_cast<unsigned>(signed_day.month())) + "-" +
           std::to_string(static_cast<unsigned>(signed_day.day()));
}

}  // namespace tovra
