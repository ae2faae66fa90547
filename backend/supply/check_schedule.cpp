#include "supply/check_schedule.h"

#include <glib.h>

#include <memory>

namespace tovra {
namespace {

using Clock = std::chrono::system_clock;

struct DateTimeUnref {
    void operator()(GDateTime* value) const { g_date_time_unref(value); }
};
using DateTime = std::unique_ptr<GDateTime, DateTimeUnref>;

std::optional<Clock::time_point> parse_iso8601(const std::string& text) {
    // Without a zone in the text it is read as UTC, the zone it is written in.
    std::unique_ptr<GTimeZone, decltype(&g_time_zone_unref)> utc(g_time_zone_new_utc(), g_time_zone_unref);
    const DateTime parsed(g_date_time_new_from_iso8601(text.c_str(), utc.get()));
    if (!parsed) return std::nullopt;
    // GDateTime holds years 1 to 9999, which fit in microseconds; the clock's nanoseconds reach
    // only the years 1678 to 2261, and a time beyond them would wrap around to any other.
    const std::chrono::microseconds micros(g_date_time_to_unix(parsed.get()) * 1'000'000 +
                                           g_date_time_get_microsecond(parsed.get()));
    using std::chrono::floor;
    if (micros < floor<std::chrono::microseconds>(Clock::time_point::min().time_since_epoch()) ||
        micros > floor<std::chrono::microseconds>(Clock::time_point::max().time_since_epoch())) {
        return std::nullopt;
    }
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(micros));
}

}  // namespace

std::string iso8601_utc(Clock::time_point when) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    const DateTime seconds(g_date_time_new_from_unix_utc(micros / 1'000'000));
    if (!seconds) return {};
    const DateTime exact(g_date_time_add(seconds.get(), micros % 1'000'000));
    gchar* text = g_date_time_format_iso8601(exact.get());
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

bool check_due(const std::optional<EngineRecord>& in_use, Clock::time_point now) {
    if (!in_use || !in_use->checked_at) return true;
    const auto checked = parse_iso8601(*in_use->checked_at);
    if (!checked || *checked > now) return true;
    return now - *checked >= check_interval;
}

Expected<Done, std::string> record_check(const std::filesystem::path& engine, Clock::time_point when) {
    auto record = read_engine_record(engine);
    if (!record) return fail("no record of " + engine.string() + " to note the check in");
    record->checked_at = iso8601_utc(when);
    return write_engine_record(engine, *record);
}

}  // namespace tovra
