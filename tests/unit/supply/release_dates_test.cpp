/*
 * Covers the decisions that depend on release dates and check times: how two versions are ordered,
 * how old an engine is, whether a release may replace the engine in use, and whether a new check
 * is due. Input that cannot be read has a defined outcome in each: no order, no age, a refusal of
 * the offered version, or a check that is due. Dates and the current time are passed in as fixed
 * values, so the results do not depend on the day the tests run.
 */
#include "supply/release_dates.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "supply/check_schedule.h"
#include "supply/rollback_guard.h"

namespace tovra {
namespace {

using namespace std::chrono;

TEST(ReleaseVersions, CompareByDateThenRebuild) {
    struct Case {
        const char* a;
        const char* b;
        // Holds the sign of the comparison, or nothing when either version cannot be ordered.
        std::optional<int> order;
    };
    const Case cases[] = {
        {"2026.01.01", "2026.01.01", 0},
        {"2025.12.31", "2026.01.01", -1},
        {"2026.01.02", "2026.01.01", 1},
        {"2026.01.01", "2026.01.01.1", -1},  // a rebuild comes after its date
        {"2026.01.01.10", "2026.01.01.9", 1},  // numbers, not text
        {"2026.10.01", "2026.09.30", 1},
        {"2026.01.01", "nightly", std::nullopt},
        {"", "2026.01.01", std::nullopt},
        {"2026.01.01.99999999999999999999999", "2026.01.01", std::nullopt},  // beyond 64 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const auto order = compare_release_versions(c.a, c.b);
        // Both sides must agree on whether there is an order before either is dereferenced.
        ASSERT_EQ(order.has_value(), c.order.has_value());
        if (order) {
            // Only the sign counts: the difference of the two comparisons is 1 for a greater, 0
            // for an equal and -1 for a smaller result.
            EXPECT_EQ((*order > 0) - (*order < 0), *c.order);
        }
    }
}

TEST(EngineAge, WholeDaysSinceTheReleaseDate) {
    const sys_days today = sys_days(year(2026) / March / 1);
    EXPECT_EQ(engine_age_days("2026.03.01", today), 0);
    EXPECT_EQ(engine_age_days("2026.02.28", today), 1);
    // The build number does not affect the age. From 31 December there are 31 days to the end of
    // January, 28 more through February and one to 1 March, 60 in all.
    EXPECT_EQ(engine_age_days("2025.12.31.2", today), 60);
    // Three years that include the leap day of 2024 make 1096 days up to 4 March 2026, and 1 March
    // is three days earlier.
    EXPECT_EQ(engine_age_days("2023.03.04", today), 1093);
    EXPECT_EQ(engine_age_days("2026.12.01", today), 0);  // a clock set back
    EXPECT_EQ(engine_age_days("2026.02.31", today), std::nullopt);  // no such day
    EXPECT_EQ(engine_age_days("yt-dlp 2026.01.01", today), std::nullopt);
    EXPECT_EQ(engine_age_days("", today), std::nullopt);
}

// Only the version, the hash and the time of the last check vary between tests; the other fields
// are fillers. Leaving out checked_at stands for an engine that was never checked.
EngineRecord record(const std::string& version, const std::string& sha256,
                    std::optional<std::string> checked_at = std::nullopt) {
    return EngineRecord{version, sha256, "https://example.invalid/yt-dlp", "2026-01-01T00:00:00Z", 1, 1,
                        std::move(checked_at)};
}

TEST(RollbackGuard, RefusesUnorderedOlderAndSameVersionWithOtherContents) {
    const EngineFloor managed{"2026.02.02", "aaaa"};
    // Without a hash there is nothing to compare contents with, so an offer of the same version
    // passes here, while the managed floor refuses it when the hash differs.
    const EngineFloor bundled{"2026.02.02", std::nullopt};
    const struct {
        const char* name;
        // Some rows bind this reference to a temporary. Brace initialisation of the aggregate
        // extends that temporary's life to the life of the table, so it is still valid in the
        // loop.
        const EngineFloor& in_use;
        const char* version;
        const char* sha256;
        std::vector<std::string> refusal;  // what the refusal names; empty: allowed
    } cases[] = {
        {"older", managed, "2026.02.01", "bbbb", {"2026.02.01", "2026.02.02"}},
        {"older than the bundled one", bundled, "2026.02.01", "bbbb", {"2026.02.01", "2026.02.02"}},
        {"the same, other contents", managed, "2026.02.02", "bbbb", {"bbbb", "aaaa"}},
        {"the same contents", managed, "2026.02.02", "aaaa", {}},
        // The engine beside the executable is another build of its version, not a rebuild.
        {"the bundled one's version", bundled, "2026.02.02", "bbbb", {}},
        {"a rebuild", managed, "2026.02.02.1", "bbbb", {}},
        {"newer", managed, "2026.03.01", "bbbb", {}},
        // A version without an order is never let through, not even over an unordered one.
        {"a build number beyond 64 bits", managed, "2020.01.01.99999999999999999999", "bbbb",
         {"2020.01.01.99999999999999999999"}},
        {"not a date", managed, "nightly", "bbbb", {"nightly"}},
        {"both unordered", EngineFloor{"unknown", "aaaa"}, "2099.01.01.99999999999999999999", "bbbb",
         {"2099.01.01.99999999999999999999"}},
        // An engine in use whose version cannot be ordered is no release that was checked:
        // a verified one replaces it.
        {"over an unordered engine", EngineFloor{"unknown", "aaaa"}, "2020.01.01", "bbbb", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusal = rollback_refusal(c.in_use, c.version, c.sha256);
        // An empty list means that no refusal may be returned. The loop below then has no parts to
        // look for, so an absent refusal is never dereferenced.
        ASSERT_EQ(refusal.has_value(), !c.refusal.empty()) << refusal.value_or("");
        for (const auto& part : c.refusal) EXPECT_NE(refusal->find(part), std::string::npos) << *refusal;
    }
}

TEST(CheckSchedule, DueWithoutARecentReadableCheck) {
    // Noon UTC on 1 March 2026. The boundary lies exactly one day back: a check at 12:00:01 on 28
    // February is still recent, one at 12:00:00 is due again.
    const auto now = sys_days(year(2026) / March / 1) + 12h;
    const auto at = [](system_clock::time_point when) { return std::optional<std::string>(iso8601_utc(when)); };
    struct Case {
        const char* name;
        std::optional<EngineRecord> in_use;
        bool due;
    };
    // A check counts as recent only if it lies in the past and less than a day back. The offset
    // must be applied: 13:00 at +02:00 is 11:00 UTC, an hour ago, whereas reading it as 13:00 UTC
    // would put it in the future and make a check due.
    const Case cases[] = {
        {"no managed engine", std::nullopt, true},
        {"never checked", record("2026.01.01", "a"), true},
        {"checked an hour ago", record("2026.01.01", "a", at(now - 1h)), false},
        {"checked just under a day ago", record("2026.01.01", "a", at(now - 24h + 1s)), false},
        {"checked a day ago", record("2026.01.01", "a", at(now - 24h)), true},
        {"checked in the future", record("2026.01.01", "a", at(now + 1h)), true},
        {"an unreadable time", record("2026.01.01", "a", "yesterday"), true},
        {"a time in another zone", record("2026.01.01", "a", "2026-03-01T13:00:00+02:00"), false},
        // Beyond what the clock holds: this one would wrap around to an hour ago.
        {"a time that overflows the clock", record("2026.01.01", "a", "2610-09-20T10:34:33.709551Z"), true},
        {"far in the future", record("2026.01.01", "a", "2611-01-01T00:00:00Z"), true},
        {"far in the past", record("2026.01.01", "a", "0001-01-01T00:00:00Z"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check_due(c.in_use, now), c.due);
    }
}

TEST(CheckSchedule, TimesAreWrittenAsUtc) {
    // The fraction is written with six digits, so 250 milliseconds appear as .250000.
    EXPECT_EQ(iso8601_utc(sys_days(year(2026) / March / 1) + 12h + 5min + 250ms), "2026-03-01T12:05:00.250000Z");
}

}  // namespace
}  // namespace tovra
