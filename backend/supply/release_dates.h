#pragma once

// yt-dlp names its releases by date ("2026.10.26", a rebuild "2026.10.26.1"), which tells both
// their order and how old an engine is.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovra {

// Negative, zero or positive as `a` is older than, the same as or newer than `b`; nothing when
// either is not a release version.
std::optional<int> compare_release_versions(std::string_view a, std::string_view b);

// Whole days from the release date in `version` to `today`, never below zero (a clock set
// back); nothing when the version is not a date.
std::optional<std::int64_t> engine_age_days(std::string_view version, std::chrono::sys_days today);

// The day a release version names (its build number aside); nothing when it is not one.
std::optional<std::chrono::sys_days> release_day(std::string_view version);

// Today in UTC, by the system clock.
std::chrono::sys_days today_utc();

}  // namespace tovra
