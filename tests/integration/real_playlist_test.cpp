// A playlist listed by the real yt-dlp, both releases, through the headless host: the wrapper
// hands yt-dlp an RSS feed on 127.0.0.1 for the list's YouTube address, and yt-dlp's generic
// extractor lists the feed's items, each linking to a video, as YouTube's flat listing does.

#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "../support/fake_engine.h"
#include "../support/headless_process.h"
#include "../support/real_engines.h"
#include "../support/stream_fixture.h"

namespace tovra {
namespace {

using nlohmann::json;
using test_support::Engine;
using test_support::engines;
using test_support::HeadlessProcess;
using test_support::StreamServer;
using test_support::StreamServerOptions;
using test_support::TempDir;

// Six items, one per case the host must settle: a plain entry, a title that marks a private video,
// a link to no video, a title with a tab and a line break, lesson00001 a second time, and an empty
// title. They come out as four entries, one item without an id and one duplicate.
constexpr const char* feed = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>دروس &amp; lessons</title><link>http://127.0.0.1/</link><description>d</description>
<item><title>الدرس الأول</title><link>https://www.youtube.com/watch?v=lesson00001</link></item>
<item><title>[Private video]</title><link>https://www.youtube.com/watch?v=lesson00002</link></item>
<item><title>Elsewhere</title><link>http://127.0.0.1/not-a-video.mp4</link></item>
<item><title>Third	with a tab
and a new line</title><link>https://youtu.be/lesson00003</link></item>
<item><title>Again</title><link>https://youtu.be/lesson00001?t=3</link></item>
<item><title></title><link>https://www.youtube.com/shorts/lesson00004</link></item>
</channel></rss>
)";

class RealPlaylist : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override { test_support::assert_engine_present(GetParam()); }

    // Fixture members outlive the test body, so both folders are still there when its server and
    // host are destroyed.
    TempDir served;
    TempDir app_dir;
};

TEST_P(RealPlaylist, TheFeedIsListedWithItsUnavailableEntryAndItsLeftovers) {
    // The unnamed stream closes at the end of this statement, so the whole feed is on disk before
    // the server can be asked for it.
    std::ofstream(served.path() / "lessons.rss") << feed;
    StreamServerOptions options;
    options.root = served.path();
    StreamServer server(options);
    const auto executable = test_support::install_headless(app_dir.path());
    test_support::install_stream_engine(app_dir.path(), server.url("/lessons.rss"));

    HeadlessProcess host(executable, {std::string("TOVRA_REAL_YTDLP=") + GetParam().program});
    host.send(json{{"id", 1},
                   {"cmd", "get_playlist_info"},
                   {"args", {{"url", "https://www.youtube.com/watch?v=lesson00001&list=PLlessons0123456789"}}}});
    const auto answer = host.answer(1);
    EXPECT_EQ(host.finish(), 0);
    // The answer is const, and indexing a const json with a missing key is undefined, so an error
    // answer has to stop the test here.
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    const auto& list = answer["ok"];

    // This id stands nowhere in the feed, so it can only come from the address asked for.
    EXPECT_EQ(list["id"], "PLlessons0123456789");
    EXPECT_EQ(list["title"], "دروس & lessons");
    EXPECT_EQ(list["webpageUrl"], "https://www.youtube.com/playlist?list=PLlessons0123456789");
    // "Elsewhere" is the item without an id. "Again" is the duplicate: its ?t=3 does not make
    // lesson00001 another video.
    EXPECT_EQ(list["withoutId"], 1);
    EXPECT_EQ(list["duplicates"], 1);
    EXPECT_EQ(list["truncated"], false);
    // Entries keep the feed's order and get one form of address, whether the feed linked through
    // watch, youtu.be or shorts. The tab and the line break each become a space, and the empty
    // title gets an Arabic placeholder.
    const json expected = json::parse(R"([
        {"id": "lesson00001", "title": "الدرس الأول", "duration": null, "available": true, "reason": null,
         "url": "https://www.youtube.com/watch?v=lesson00001"},
        {"id": "lesson00002", "title": "[Private video]", "duration": null, "available": false, "reason": "private",
         "url": "https://www.youtube.com/watch?v=lesson00002"},
        {"id": "lesson00003", "title": "Third with a tab and a new line", "duration": null, "available": true,
         "reason": null, "url": "https://www.youtube.com/watch?v=lesson00003"},
        {"id": "lesson00004", "title": "فيديو بدون عنوان", "duration": null, "available": true, "reason": null,
         "url": "https://www.youtube.com/watch?v=lesson00004"}
    ])");
    EXPECT_EQ(json(list["entries"]), expected) << list["entries"].dump(1);
}

INSTANTIATE_TEST_SUITE_P(Engines, RealPlaylist, ::testing::ValuesIn(engines), test_support::engine_name);

}  // namespace
}  // namespace tovra
