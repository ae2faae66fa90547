#pragma once

// When the automatic update asks the release server again: once a day at most, counted from
// the last check that got an answer, kept in the engine's record so a restart does not ask anew.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/expected.h"
#include "supply/managed_engine.h"

namespace tovra {

inline constexpr std::chrono::hours check_interval{24};

// ISO 8601 in UTC with microseconds, as GLib writes it.
std::string iso8601_utc(std::chrono::system_clock::time_point when);

// Due when there is no usable managed engine, its record has no readable check time (one the
// clock cannot hold included), the last check is a day old, or it lies in the future (a clock
// set back would otherwise silence the check until it catches up).
bool check_due(const std::optional<EngineRecord>& in_use, std::chrono::system_clock::time_point now);

// Notes in the record of `engine` that the checksum list was read at `when`.
Expected<Done, std::string> record_check(const std::filesystem::path& engine, std::chrono::system_clock::time_point when);

}  // namespace tovra
