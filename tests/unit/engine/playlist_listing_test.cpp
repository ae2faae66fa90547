/*
 * Feeds hand-made yt-dlp listings to playlist_from_listing and checks the PlaylistInfo that comes
 * back. The helpers entry and listed build the JSON, and their extra members replace the defaults
 * of the same name. The tests cover reasons for unavailable entries, malformed entries, the
 * fallbacks for the list's own fields, and the entry limit.
 */
#include "engine/playlist_listing.h"

#include <string>

#include <gtest/gtest.h>

namespace tovra {
namespace {

using nlohmann::json;

json entry(const std::string& id, const json& title, json extra = json::object()) {
    json e{{"_type", "url"}, {"id", id}, {"url", "https://www.youtube.com/watch?v=" + id}, {"title", title}};
    e.update(extra);
    return e;
}

// The listing calls itself PLx while the caller asks for PLlist, so a test can tell which of the
// two ids was used.
PlaylistInfo listed(const json& entries, json extra = json::object()) {
    json listing{{"_type", "playlist"}, {"id", "PLx"}, {"title", "The list"}, {"entries", entries}};
    listing.update(extra);
    return playlist_from_listing(listing, "PLlist", "https://www.youtube.com/playlist?list=PLlist");
}

TEST(PlaylistListing, UnavailableEntriesSayWhy) {
    const auto info = listed(json::array({
        entry("aaaaaaaaaaa", "Fine", {{"duration", 61}}),
        entry("bbbbbbbbbbb", "[Private video]"),
        entry("ccccccccccc", "[Deleted video]"),
        entry("ddddddddddd", "Members", {{"availability", "subscriber_only"}}),
        entry("eeeeeeeeeee", "Soon", {{"live_status", "is_upcoming"}}),
        entry("fffffffffff", "Needs sign-in", {{"availability", "needs_auth"}}),
    }));
    ASSERT_EQ(info.entries.size(), 6u);
    // In the order of the entries above. Both subscriber_only and needs_auth give "sign_in".
    const std::optional<std::string> reasons[] = {std::nullopt, "private", "deleted", "sign_in", "upcoming", "sign_in"};
    for (std::size_t i = 0; i < info.entries.size(); ++i) {
        EXPECT_EQ(info.entries[i].reason, reasons[i]) << i;
        // An entry is available exactly when it has no reason.
        EXPECT_EQ(info.entries[i].available, !reasons[i]) << i;
    }
    EXPECT_EQ(info.entries[0].duration, 61.0);
    EXPECT_EQ(info.entries[1].duration, std::nullopt);
}

TEST(PlaylistListing, HostileEntries) {
    json no_id = entry("", "No id");
    no_id.erase("id");
    no_id["url"] = "https://example.com/elsewhere";
    json linked_only = entry("", "From its link");
    linked_only.erase("id");
    linked_only["url"] = "https://youtu.be/ggggggggggg?t=1";
    // Nine go in: five are kept, three have no usable id and one is a repeat. A missing id is
    // taken from the link if that is a video link, as for ggggggggggg, and the url is then rebuilt
    // in the watch form.
    const auto info = listed(json::array({
        no_id,
        json("not an entry"),
        entry("bad id!", "Bad id"),
        linked_only,
        entry("aaaaaaaaaaa", nullptr),
        entry("bbbbbbbbbbb", " \t "),
        entry("ccccccccccc", "A\x07 title\x1B[31m\u202E\nwith controls\r\x7F\xC2\x85"),
        entry("aaaaaaaaaaa", "Repeated"),
        entry("ddddddddddd", "\xFF\xFE"),
    }));
    EXPECT_EQ(info.without_id, 3u);
    EXPECT_EQ(info.duplicates, 1u);
    ASSERT_EQ(info.entries.size(), 5u);
    EXPECT_EQ(info.entries[0].id, "ggggggggggg");
    EXPECT_EQ(info.entries[0].url, "https://www.youtube.com/watch?v=ggggggggggg");
    // The first entry with an id wins, even untitled: the later "Repeated" does not lend it a
    // title.
    EXPECT_EQ(info.entries[1].title, untitled_entry);
    EXPECT_EQ(info.entries[2].title, untitled_entry);
    // Control and direction characters are dropped and the new line becomes a space. Only the
    // escape byte of the colour code goes, so its "[31m" stays as plain text.
    EXPECT_EQ(info.entries[3].title, "A title[31m with controls");
    // One replacement character for each of the two invalid bytes. The json value holds them
    // unchecked; only dump() would throw on them.
    EXPECT_EQ(info.entries[4].title, "\xEF\xBF\xBD\xEF\xBF\xBD");
    // Entries dropped as repeats or for lack of an id do not make the list count as cut.
    EXPECT_FALSE(info.truncated);
}

TEST(PlaylistListing, TheListItselfFromWhatItHasOrNeutralWords) {
    // The title is empty once cleaned, so the id stands in. A count of 0 is a real count, while
    // the -3 below is treated as none.
    auto info = listed(json::array(), {{"title", "\x01"}, {"uploader", "Up"}, {"playlist_count", 0}});
    EXPECT_EQ(info.id, "PLlist");  // the list asked for, whatever the extractor calls it
    EXPECT_EQ(info.title, "PLlist");
    EXPECT_EQ(info.channel, "Up");
    EXPECT_EQ(info.count, 0u);
    info = listed(json::array(), {{"channel", "Ch"}, {"uploader", "Up"}, {"playlist_count", -3}});
    EXPECT_EQ(info.channel, "Ch");
    EXPECT_EQ(info.count, std::nullopt);
    // No entries member at all, or not a listing.
    EXPECT_TRUE(playlist_from_listing(json{{"title", "T"}}, "PLlist", "w").entries.empty());
    // An array has no members to look up, and json::value() throws on one, so the type has to be
    // checked first.
    const auto not_a_listing = playlist_from_listing(json::array(), "PLlist", "w");
    EXPECT_TRUE(not_a_listing.entries.empty());
    EXPECT_EQ(not_a_listing.title, "PLlist");
}

TEST(PlaylistListing, KeepsAtMostTheLimitAndSaysTheListGoesOn) {
    const auto many = [](std::size_t n) {
        json entries = json::array();
        for (std::size_t i = 0; i < n; ++i) {
            // Pads to the 11 characters of a video id, 12 giving "v0000000012", so that entries
            // are all valid and distinct.
            const std::string digits = std::to_string(i);
            entries.push_back(entry("v" + std::string(10 - digits.size(), '0') + digits, "E"));
        }
        return entries;
    };
    auto info = listed(many(playlist_entry_limit));
    EXPECT_EQ(info.entries.size(), playlist_entry_limit);
    EXPECT_FALSE(info.truncated);
    // One past the limit, even when a repeat among them leaves exactly the limit kept.
    json past = many(playlist_entry_limit + 1);
    info = listed(past);
    EXPECT_EQ(info.entries.size(), playlist_entry_limit);
    EXPECT_TRUE(info.truncated);
    // Entry 10 now repeats entry 11: limit + 1 listed, limit distinct.
    past[10] = past[11];
    info = listed(past);
    EXPECT_EQ(info.entries.size(), playlist_entry_limit);
    EXPECT_TRUE(info.truncated);
    // YouTube's own count says more than was listed.
    info = listed(many(3), {{"playlist_count", playlist_entry_limit + 7}});
    EXPECT_TRUE(info.truncated);
}

}  // namespace
}  // namespace tovra
