/*
 * Orders release versions and works out their age from the date they spell. Each function first
 * splits the version into numbers through release_numbers, and a text that is not a release
 * version gives nothing all the way up. The current day is passed in by the caller, so the age
 * depends on its arguments alone.
 */
#include "supply/release_dates.h"

#include <charconv>
#include <vector>

#include "supply/release_files.h"

namespace tovra {
namespace {

// The dot-separated numbers of a release version; nothing when it is not one.
std::optional<std::vector<std::uint64_t>> release_numbers(std::string_view version) {
    if (!is_release_version(version)) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    while (true) {
        const auto dot = version.find('.');
        const std::string_view part = version.substr(0, dot);
        std::uint64_t number = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
        if (error != std::errc{} || end != part.data() + part.size()) return std::nullopt;
        // "2026.10.26.1" becomes {2026, 10, 26, 1}, which the vector comparison below orders
        // number by number, so build 10 comes after build 9.
        numbers.push_back(number);
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    return numbers;
}

}  // namespace

std::optional<int> compare_release_versions(std::string_view a, std::string_view b) {
    const auto left = release_numbers(a);
    const auto right = release_numbers(b);
    if (!left || !right) return std::nullopt;
    // A rebuild of a date comes after the date's first build: the longer list wins a tie.
    if (*left < *right) return -1;
    if (*right < *left) return 1;
    return 0;
}

std::optional<std::chrono::sys_days> release_day(std::string_view version) {
    const auto numbers = release_numbers(version);
    if (!numbers || numbers->size() < 3) return std::nullopt;
    using namespace std::chrono;
    // The casts cannot lose anything: is_release_version has limited the year to four digits and
    // the month and day to two.
    const year_month_day date{year(static_cast<int>((*numbers)[0])), month(static_cast<unsigned>((*numbers)[1])),
                              day(static_cast<unsigned>((*numbers)[2]))};
    if (!date.ok()) return std::nullopt;
    return sys_days(date);
}

std::optional<std::int64_t> engine_age_days(std::string_view version, std::chrono::sys_days today) {
    const auto day = release_day(version);
    if (!day) return std::nullopt;
    const auto days = (today - *day).count();
    return days < 0 ? 0 : static_cast<std::int64_t>(days);
}

std::chrono::sys_days today_utc() {
    // Rounds down to the start of the UTC day, so differences between days are whole numbers.
    return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
}

}  // namespace tovra
