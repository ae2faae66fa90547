// get_playlist_info against the scripted engine: the run it makes, and listings no honest
// engine gives.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "../support/fake_engine.h"
#include "core/error_catalogue.h"
#include "engine/playlist_listing.h"

namespace tovra {
namespace {

using nlohmann::json;
using test_support::TempDir;
using test_support::TestApp;

// Calls get_playlist_info against an engine that plays scripted steps from a temporary folder, so
// the listings and failures are the test's own. The tests read back either the parsed listing or
// the error, and two of them also read the log of engine runs, to check the exact command line or
// that nothing was started. The engine has to be installed or scripted before the call, and
// scripting again within a test swaps in the next answer.
constexpr const char* list_link = "https://m.youtube.com/playlist?list=PLfake0123456789&si=share";

class PlaylistRun : public ::testing::Test {
protected:
    void script(const json& steps) { test_support::install_fake_engine(dir.path(), json{{"playlist", steps}}); }

    // The folder is declared before the app because the app's initializer reads its path, and so
    // that it is removed only after the app is gone.
    TempDir dir;
    TestApp app{dir.path()};
};

TEST_F(PlaylistRun, OneFlatRunOfTheListsOwnPage) {
    test_support::install_fake_engine(dir.path());
    // The link names a video and a list at once. Only the list id may survive into the run, on the
    // list's own www page.
    const auto info = get_playlist_info(app, "https://youtu.be/abc123DEF45?list=PLfake0123456789", "firefox");
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(info->title, "Fake list");
    EXPECT_EQ(info->channel, "Fake channel");
    EXPECT_EQ(info->count, 3u);
    ASSERT_EQ(info->entries.size(), 3u);
    EXPECT_FALSE(info->entries[1].available);
    EXPECT_EQ(info->entries[1].reason, "private");

    const auto runs = test_support::fake_engine_runs(dir.path());
    ASSERT_EQ(runs.size(), 1u);
    // The order of arguments counts too. 5001 is one more than the 5000 entries that are kept, so
    // one surplus entry is enough to tell that the list goes on, without reading all of it.
    const std::vector<std::string> expected{"--ignore-config", "--flat-playlist", "--yes-playlist",
                                            "--dump-single-json", "--no-warnings", "--playlist-end", "5001",
                                            "--cookies-from-browser", "firefox",
                                            "https://www.youtube.com/playlist?list=PLfake0123456789"};
    EXPECT_EQ(runs[0], expected);
}

TEST_F(PlaylistRun, LinksWithoutAListOrWithAMixAreRefusedBeforeAnyRun) {
    test_support::install_fake_engine(dir.path());
    // An empty list id counts as no list id, and ids beginning with RD are mixes, whether they
    // come with a watch link or on the music host.
    const struct {
        const char* link;
        CatalogueEntry error;
    } cases[] = {
        {"https://www.youtube.com/watch?v=abc123DEF45", errors::invalid_url_no_list_id},
        {"https://www.youtube.com/watch?v=abc123DEF45&list=RDabc123DEF45", errors::endless_mix},
        {"https://music.youtube.com/playlist?list=RDAMVMabc123DEF45", errors::endless_mix},
        {"https://www.youtube.com/playlist?list=", errors::invalid_url_no_list_id},
        {"https://example.com/playlist?list=PLfake0123456789", errors::invalid_url_host},
    };
    for (const auto& c : cases) {
        const auto info = get_playlist_info(app, c.link);
        ASSERT_FALSE(info) << c.link;
        EXPECT_EQ(info.error(), make_error(c.error)) << c.link;
    }
    // Checked once after the loop: the log covers all the cases, so a single run by one of them
    // would show here.
    EXPECT_TRUE(test_support::fake_engine_runs(dir.path()).empty());
}

TEST_F(PlaylistRun, PastTheLimitTheFirstEntriesAndTheListGoesOn) {
    script(json::array({{{"playlist", {{"entries", 5001}}}}}));
    const auto info = get_playlist_info(app, list_link);
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(info->entries.size(), playlist_entry_limit);
    EXPECT_TRUE(info->truncated);
    EXPECT_EQ(info->entries.front().id, "vid00000000");
    // Ids count from zero, so the entry at the limit of 5000 is vid00004999 and the surplus one,
    // vid00005000, is dropped from the end.
    EXPECT_EQ(info->entries.back().id, "vid00004999");
}

TEST_F(PlaylistRun, AListWithNothingAvailableIsStillAnswered) {
    json listing{{"_type", "playlist"}, {"title", "Gone"}, {"entries", json::array()}};
    for (const char* title : {"[Private video]", "[Deleted video]", "[Private video]"}) {
        // The size is read before the entry is added, giving gone0abcdef, gone1abcdef and
        // gone2abcdef: distinct, and 11 characters long like a real video id.
        const std::string id = "gone" + std::to_string(listing["entries"].size()) + "abcdef";
        listing["entries"].push_back({{"id", id}, {"title", title}, {"url", "https://www.youtube.com/watch?v=" + id}});
    }
    script(json::array({{{"stdout", listing.dump() + "\n"}}}));
    const auto info = get_playlist_info(app, list_link);
    ASSERT_TRUE(info) << info.error().message;
    ASSERT_EQ(info->entries.size(), 3u);
    for (const auto& entry : info->entries) EXPECT_FALSE(entry.available) << entry.id;
}

// A listing that never ends is stopped: by the time limit when it falls silent, by the
// output bound when it prints on and on.
TEST_F(PlaylistRun, AListingThatNeverEndsIsStopped) {
    const std::string opening = R"({"_type": "playlist", "entries": [)";
    // The opening is valid JSON as far as it goes, then 600 s of silence follow. Only the 2 s
    // limit passed below can end this early; the 30 s bound leaves room for a slow machine and
    // still rules out waiting the sleep out.
    script(json::array({{{"stdout", opening}}, {{"sleep", 600}}}));
    const auto started = std::chrono::steady_clock::now();
    auto info = get_playlist_info(app, list_link, std::nullopt, std::chrono::seconds(2));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), make_error(errors::playlist_failed, "it did not end within 2 s"));

    // No line break is ever scripted here, so the bound has to hold for a line that is still
    // growing. The call uses its default time limit, and the error must name the byte bound, not
    // the time.
    script(json::array({{{"stdout", opening}},
                        {{"stdout_forever", R"({"id": "abc123DEF45", "title": "again and again"}, )"}}}));
    info = get_playlist_info(app, list_link);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), make_error(errors::playlist_failed,
                                       "it printed more than " + std::to_string(query_output_limit) + " bytes"));
}

TEST_F(PlaylistRun, AnswersThatAreNoListingAreErrors) {
    // Valid JSON of the wrong shape comes first, an array where an object is expected; then an
    // object cut off in the middle. Only the messages are compared, which leaves any added detail
    // free.
    script(json::array({{{"stdout", "[1, 2]\n"}}}));
    auto info = get_playlist_info(app, list_link);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().message, errors::playlist_unreadable.message);
    script(json::array({{{"stdout", "{\"entries\": ["}}}));
    info = get_playlist_info(app, list_link);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().message, errors::playlist_unreadable.message);
}

// The engine's failures reach the user said of the list where they are the list's own, as a
// download's would be otherwise, and never as unreadable output.
TEST_F(PlaylistRun, EngineFailuresAreSaidOfTheList) {
    const struct {
        std::string stderr_text;
        CatalogueEntry error;
    } cases[] = {
        {"ERROR: [youtube:tab] PLfake0123456789: YouTube said: The playlist does not exist.", errors::playlist_unavailable},
        {"ERROR: [youtube:tab] PLfake0123456789: YouTube said: This playlist is private.", errors::playlist_unavailable},
        {"ERROR: [youtube:tab] PLfake0123456789: something new went wrong", errors::playlist_failed},
        {"ERROR: [youtube:tab] Unable to download API page: <urlopen error timed out>", errors::network},
    };
    for (const auto& c : cases) {
        script(json::array({{{"stderr", c.stderr_text + "\n"}}, {{"exit", 1}}}));
        const auto info = get_playlist_info(app, list_link);
        ASSERT_FALSE(info) << c.stderr_text;
        // The detail is the engine's whole error text, including its final line break.
        EXPECT_EQ(info.error(), make_error(c.error, c.stderr_text + "\n")) << c.stderr_text;
    }
}

}  // namespace
}  // namespace tovra
