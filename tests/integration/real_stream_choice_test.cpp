// Which streams a download takes, with the real yt-dlp and FFmpeg on local DASH sets that offer
// what YouTube offers today: H.264 beside AV1 and VP9, AAC beside Opus, vertical pictures, a
// 1080 only in AV1, Opus alone, a video that stops at 480, 2.40:1 and 21:9 families with a VP9
// above 1080, streams with picture and sound together (tests/stream/make-media.sh); and offline,
// listings shaped like YouTube's (support/youtube_listings.h). Every case runs against Debian
// 12's yt-dlp and against the current one.

#include <unistd.h>

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "../support/fake_engine.h"
#include "../support/headless_process.h"
#include "../support/real_engines.h"
#include "../support/stream_fixture.h"
#include "../support/youtube_listings.h"
#include "engine/download_arguments.h"
#include "engine/picture_class.h"
#include "engine/stream_choice.h"

namespace tovra {
namespace {

using nlohmann::json;
using test_support::HeadlessProcess;
using test_support::StreamFfmpeg;
using test_support::StreamServer;
using test_support::StreamServerOptions;
using test_support::TempDir;

// The same link serves every set: what is fetched for it depends on the manifest given to start(),
// not on the id in it.
const std::string watch_link = "https://www.youtube.com/watch?v=aBc-12_xYz9";

using test_support::Engine;
using test_support::engines;

// Returns a sorted set, so tests can compare a folder's contents whatever order the directory
// iterator yields. Subfolders are listed by name but not entered.
std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// One choice of a set: its quality (none for the sound alone) and the media files it must fetch.
struct Expected {
    std::optional<int> quality;
    // Picture first, then sound: the test of the wide sets reads the expected picture size out of
    // files[0]. A file with picture and sound together stands alone.
    std::vector<std::string> files;
};

// The choices stand in the order the preview must offer them, qualities rising and the sound alone
// last, because the tests compare them position by position.
struct Set {
    const char* manifest;
    std::vector<Expected> choices;
};

// These two must stay above the tables: globals of one file are initialised in order of
// definition, and the tables copy the strings.
const std::string aac = "short-aac.m4a";
const std::string opus = "short-opus.webm";

// A quality names the shorter side of these pictures, so 480x854 is the 480 of the vertical set.
// In av1-top.mpd only the 1080 falls to AV1, for want of an H.264 stream of that size.
const Set sets[] = {
    {"codecs.mpd",
     {{360, {"h264-640x360.mp4", aac}},
      {480, {"h264-854x480.mp4", aac}},
      {720, {"h264-1280x720.mp4", aac}},
      {1080, {"h264-1920x1080.mp4", aac}},
      {std::nullopt, {aac}}}},
    {"vertical.mpd",
     {{360, {"h264-360x640.mp4", aac}},
      {480, {"h264-480x854.mp4", aac}},
      {720, {"h264-720x1280.mp4", aac}},
      {1080, {"h264-1080x1920.mp4", aac}},
      {std::nullopt, {aac}}}},
    {"av1-top.mpd",
     {{360, {"h264-640x360.mp4", aac}},
      {480, {"h264-854x480.mp4", aac}},
      {720, {"h264-1280x720.mp4", aac}},
      {1080, {"av1-1920x1080.mp4", aac}},
      {std::nullopt, {aac}}}},
    {"opus-only.mpd", {{360, {"h264-640x360.mp4", opus}}, {std::nullopt, {opus}}}},
    {"top-480.mpd", {{360, {"h264-640x360.mp4", aac}}, {480, {"h264-854x480.mp4", aac}}, {std::nullopt, {aac}}}},
};

// Where the sort of before took the wrong streams: wider than 16:9, and picture with sound only.
const Set wide_sets[] = {
    {"cinema.mpd",
     {{360, {"h264-640x266.mp4", aac}},
      {480, {"h264-854x356.mp4", aac}},
      {720, {"h264-1280x534.mp4", aac}},
      {1080, {"h264-1920x800.mp4", aac}},
      {std::nullopt, {aac}}}},
    {"wide.mpd",
     {{360, {"h264-640x270.mp4", aac}},
      {480, {"h264-854x360.mp4", aac}},
      {720, {"h264-1280x540.mp4", aac}},
      {1080, {"h264-1920x810.mp4", aac}},
      {std::nullopt, {aac}}}},
    {"muxed.mpd", {{360, {"muxed-640x360.mp4"}}, {720, {"muxed-1280x720.mp4"}}, {std::nullopt, {"muxed-640x360.mp4"}}}},
};

// Adds up the sizes on disk, which the preview's estimate must match to the byte. A file that does
// not exist makes file_size throw, so a wrong name in a table fails the test instead of counting
// as zero.
std::uint64_t size_of(const std::vector<std::string>& files) {
    std::uint64_t total = 0;
    for (const auto& file : files) total += std::filesystem::file_size(test_support::stream_media_dir() / file);
    return total;
}

struct Stream {
    std::string type;
    std::string codec;
    int width = 0;
    int height = 0;
};

// Asks ffprobe for the streams in the order they have in the file, which is why callers can expect
// the picture at index 0 and the sound at index 1. When ffprobe fails the list is empty, and the
// callers' check of its size ends the test. ASSERT macros cannot be used here because the function
// returns a value.
std::vector<Stream> streams_of(const std::filesystem::path& file) {
    const auto probe = test_support::stream_detail::run_capture(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height", "-of", "json",
         file.string()});
    EXPECT_EQ(probe.exit_status, 0) << file;
    if (probe.exit_status != 0) return {};
    std::vector<Stream> streams;
    const auto parsed = json::parse(probe.stdout_text);
    for (const auto& stream : parsed["streams"]) {
        // Sound streams have no width or height in ffprobe's output, so missing fields fall back
        // to zero or an empty string instead of throwing.
        streams.push_back({stream.value("codec_type", ""), stream.value("codec_name", ""), stream.value("width", 0),
                           stream.value("height", 0)});
    }
    return streams;
}

class RealStreamChoice : public ::testing::TestWithParam<Engine> {
protected:
    // Only the engine is checked here. Each test calls start() itself, because the set, the server
    // options and the FFmpeg differ from case to case. A failed ASSERT in SetUp keeps the test
    // body from running.
    void SetUp() override {
        ASSERT_EQ(::access(GetParam().program, X_OK), 0)
            << GetParam().program << " is missing; run `make current-engine` to fetch the " << GetParam().name
            << " yt-dlp";
    }

    // A host whose engine, asked for any YouTube link, fetches the set `manifest`.
    void start(const std::string& manifest, StreamServerOptions options = {},
               StreamFfmpeg ffmpeg = StreamFfmpeg::real) {
        // A test may call start() several times. The old host goes first, so it is never left
        // running against a server that has been replaced, and its exit status is not looked at
        // here: a test that cares calls finish() before.
        host.reset();
        server.emplace(std::move(options));
        const auto executable = test_support::install_headless(app_dir.path());
        // The address comes from the server just made, so the engine has to be installed anew
        // after every change of server.
        test_support::install_stream_engine(app_dir.path(), server->url("/" + manifest), ffmpeg);
        host.emplace(executable, std::vector<std::string>{std::string("TOVRA_REAL_YTDLP=") + GetParam().program});
    }

    // Sends one download and waits for its answer. Without a quality the request asks for the
    // sound alone and carries 720 only to fill the field. The format ids are null unless the
    // caller hands back those a preview offered.
    json download(std::optional<int> quality, const std::string& title, const json& format_ids = nullptr) {
        // Events of an earlier download would otherwise show up in stages().
        host->seen.clear();
        json request{{"url", watch_link}, {"title", title}, {"videoId", "v"}, {"quality", quality.value_or(720)},
                     {"outputDir", downloads.path().string()}, {"audioOnly", !quality.has_value()},
                     {"formatIds", format_ids}};
        host->send(json{{"id", "download"}, {"cmd", "download_video"}, {"args", {{"request", request}}}});
        return host->answer("download");
    }

    // Reduces the progress events to the order of stages: repeats in a row count once, so
    // fetching, downloading_audio, downloading_audio gives two entries. A stage that came back
    // later would be listed again.
    std::vector<std::string> stages() const {
        std::vector<std::string> order;
        for (const auto& line : host->seen) {
            const std::string stage = line["payload"]["stage"];
            if (order.empty() || order.back() != stage) order.push_back(stage);
        }
        return order;
    }

    // The engine's own pick for a choice, by the download's format arguments, from a link or
    // (`offline`) a saved listing.
    std::vector<std::string> engine_pick(const std::string& url, std::optional<int> quality,
                                         const std::vector<std::string>& chosen = {}, bool offline = false) {
        // The user's own configuration is ignored so that it cannot change the pick, and a
        // simulated run prints the format ids without downloading anything.
        std::vector<std::string> command{GetParam().program, "--ignore-config", "--no-playlist", "--no-warnings",
                                         "--simulate", "--print", "format_id"};
        // As in download(), 720 is only a filler when there is no quality; the second argument is
        // what asks for the sound alone.
        const auto format = format_arguments(static_cast<std::uint16_t>(quality.value_or(720)), !quality, chosen);
        command.insert(command.end(), format.begin(), format.end());
        // This option takes the next argument as its file, so nothing may come between it and the
        // path pushed below.
        if (offline) command.push_back("--load-info-json");
        command.push_back(url);
        const auto run = test_support::stream_detail::run_capture(command);
        EXPECT_EQ(run.exit_status, 0);
        std::vector<std::string> ids;
        // Only the first line counts. Without a line break find() returns npos, and substr() then
        // takes the whole output.
        std::string line = run.stdout_text.substr(0, run.stdout_text.find('\n'));
        // Splits the ids at each plus sign: "137+140" gives "137", then start moves to 4 and the
        // rest, "140", ends the loop. An id without a plus sign, as for the sound alone, is taken
        // whole in the first round.
        for (std::size_t start = 0;;) {
            const auto plus = line.find('+', start);
            ids.push_back(line.substr(start, plus - start));
            if (plus == std::string::npos) break;
            start = plus + 1;
        }
        return ids;
    }

    // Members are destroyed in reverse order: the host first, then the server it fetches from, and
    // the folders both work in last.
    TempDir app_dir;
    TempDir downloads;
    std::optional<StreamServer> server;
    std::optional<HeadlessProcess> host;
};

// The preview's choices and sizes are those of the streams the engine really fetches.
TEST_P(RealStreamChoice, ChoicesAndSizesAreThoseOfTheEnginesPick) {
    for (const auto& set : sets) {
        SCOPED_TRACE(set.manifest);
        start(set.manifest);
        host->send(json{{"id", 1}, {"cmd", "get_video_info"}, {"args", {{"url", watch_link}}}});
        const auto info = host->answer(1)["ok"];
        ASSERT_TRUE(info.is_object()) << host->answer(1).dump();
        json expected = json::array();
        // Built from the table and the files on disk alone, so the preview is measured against
        // something the host did not compute.
        for (const auto& choice : set.choices) {
            expected.push_back({{"quality", choice.quality ? json(*choice.quality) : json(nullptr)},
                                {"audioOnly", !choice.quality},
                                {"estimatedBytes", size_of(choice.files)}});
        }
        // Only the fields the table can foretell are copied over. Comparing whole arrays also
        // checks the number of choices and their order.
        json offered = json::array();
        for (const auto& choice : info["choices"]) {
            offered.push_back({{"quality", choice["quality"]}, {"audioOnly", choice["audioOnly"]},
                               {"estimatedBytes", choice["estimatedBytes"]}});
        }
        EXPECT_EQ(offered, expected);
        // The host is done, but the server must stay up: the engine is run against its manifest
        // directly below.
        EXPECT_EQ(host->finish(), 0);

        // The same pick worked out here from the engine's metadata.
        const auto url = server->url("/" + std::string(set.manifest));
        // The metadata is fetched once per set and serves all its choices, while engine_pick()
        // runs the engine anew for each.
        const auto dump = test_support::stream_detail::run_capture(
            {GetParam().program, "--ignore-config", "--no-playlist", "--skip-download", "--dump-single-json",
             "--no-warnings", url});
        ASSERT_EQ(dump.exit_status, 0);
        const auto metadata = json::parse(dump.stdout_text);
        for (const auto& choice : set.choices) {
            SCOPED_TRACE(choice.quality.value_or(0));
            // Two independent answers to one question: the ids worked out by the application's
            // code, and those yt-dlp settles on under the download's format arguments. The order
            // counts too, picture before sound.
            const auto ours = chosen_format_ids(
                metadata, choice.quality ? std::optional<std::uint16_t>(*choice.quality) : std::nullopt);
            EXPECT_EQ(ours, engine_pick(url, choice.quality));
        }
    }
}

TEST_P(RealStreamChoice, EachQualityIsH264AndAacAtItsSizeWhereThereIsOne) {
    struct Case {
        const char* manifest;
        int quality;
        const char* video_codec;
        int width;
        int height;
    };
    // Rows of one manifest stand together because the loop below restarts the host only when the
    // manifest changes.
    const Case cases[] = {
        {"codecs.mpd", 360, "h264", 640, 360},        {"codecs.mpd", 480, "h264", 854, 480},
        {"codecs.mpd", 720, "h264", 1280, 720},       {"codecs.mpd", 1080, "h264", 1920, 1080},
        {"vertical.mpd", 360, "h264", 360, 640},      {"vertical.mpd", 480, "h264", 480, 854},
        {"vertical.mpd", 720, "h264", 720, 1280},     {"vertical.mpd", 1080, "h264", 1080, 1920},
        {"av1-top.mpd", 1080, "av1", 1920, 1080},     {"av1-top.mpd", 720, "h264", 1280, 720},
    };
    std::string started;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.manifest) + " " + std::to_string(c.quality));
        // Assigns and passes the name in one step: the four codecs.mpd rows share one host, and
        // the first vertical.mpd row starts the next.
        if (started != c.manifest) start(started = c.manifest);
        const auto answer = download(c.quality, std::string(c.manifest) + " " + std::to_string(c.quality));
        ASSERT_TRUE(answer.contains("ok")) << answer.dump();
        const std::filesystem::path file = answer["ok"]["filePath"].get<std::string>();
        EXPECT_EQ(file.extension(), ".mp4");
        const auto streams = streams_of(file);
        // Stops before the indexing below if the merge left out the picture or the sound.
        ASSERT_EQ(streams.size(), 2u) << file << " " << std::filesystem::file_size(file);
        EXPECT_EQ(streams[0].type, "video");
        EXPECT_EQ(streams[0].codec, c.video_codec);
        EXPECT_EQ(streams[0].width, c.width);
        EXPECT_EQ(streams[0].height, c.height);
        EXPECT_EQ(streams[1].type, "audio");
        EXPECT_EQ(streams[1].codec, "aac");
        // The finished file must be in the folder; once it is removed nothing else may remain, so
        // a part file or an unmerged stream would show up in the next check.
        EXPECT_EQ(names_in(downloads.path()).count(file.filename()), 1u);
        std::filesystem::remove(file);
        EXPECT_TRUE(names_in(downloads.path()).empty()) << "only the finished file was left";
    }
    EXPECT_EQ(host->finish(), 0);
}

// The sound alone is one AAC stream in an M4A file: AAC taken as it is, Opus converted, and only
// the conversion is a stage of its own.
TEST_P(RealStreamChoice, TheSoundAloneIsOneAacStream) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"codecs.mpd", {"fetching", "downloading_audio"}},
        {"opus-only.mpd", {"fetching", "downloading_audio", "merging"}},
    };
    // AAC ends after two stages, while Opus adds "merging" for its conversion.
    for (const auto& [manifest, expected_stages] : cases) {
        SCOPED_TRACE(manifest);
        start(manifest);
        // A file of the same name is never overwritten.
        std::ofstream(downloads.path() / "Talk [v].m4a") << "earlier";
        const auto answer = download(std::nullopt, "Talk");
        ASSERT_TRUE(answer.contains("ok")) << answer.dump();
        const std::filesystem::path file = answer["ok"]["filePath"].get<std::string>();
        // The name is built from the title and the video id "v" that download() sends. As "Talk
        // [v].m4a" is taken, the new file gets the number 2.
        EXPECT_EQ(file, downloads.path() / "Talk [v] (2).m4a");
        EXPECT_EQ(stages(), expected_stages);
        const auto streams = streams_of(file);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].type, "audio");
        EXPECT_EQ(streams[0].codec, "aac");
        EXPECT_EQ(names_in(downloads.path()), (std::set<std::string>{"Talk [v].m4a", "Talk [v] (2).m4a"}));
        EXPECT_EQ(host->finish(), 0);
        // Emptied for the next set, which expects the very same two names.
        for (const auto& name : names_in(downloads.path())) std::filesystem::remove(downloads.path() / name);
    }
}

TEST_P(RealStreamChoice, TheSoundAloneLeavesNothingAfterACancelOrAFailure) {
    StreamServerOptions throttled;
    // Slowed down so that the sound is still on its way when the cancel arrives.
    throttled.rate = 3000;
    start("opus-only.mpd", throttled);
    host->seen.clear();
    // Written out instead of calling download(), which would wait for the answer and leave no
    // moment to cancel.
    host->send(json{{"id", "download"},
                    {"cmd", "download_video"},
                    {"args",
                     {{"request",
                       {{"url", watch_link}, {"title", "T"}, {"videoId", "v"}, {"quality", 720},
                        {"outputDir", downloads.path().string()}, {"audioOnly", true}}}}}});
    // Reads on until the sound is being fetched, so the cancel meets a transfer under way. A line
    // that is not an event, such as an early answer to the download, fails the test at once.
    for (;;) {
        const auto line = host->read();
        ASSERT_TRUE(line.contains("event")) << line.dump();
        if (line["payload"]["stage"] == "downloading_audio") break;
    }
    host->send(json{{"id", "cancel"}, {"cmd", "cancel_download"}, {"args", json::object()}});
    EXPECT_EQ(host->answer("cancel")["ok"], nullptr);
    // The cancelled download still gets an answer of its own, besides the one to the cancel
    // command.
    EXPECT_EQ(host->answer("download")["error"]["code"], "cancelled");
    // The message is evaluated only when the check fails, and then there is a first name to show.
    EXPECT_TRUE(names_in(downloads.path()).empty()) << *names_in(downloads.path()).begin();
    EXPECT_EQ(host->finish(), 0);

    StreamServerOptions sound_missing;
    // This is the only sound in the set, so there is no other stream to turn to.
    sound_missing.fail_paths = {"/short-opus.webm"};
    const std::tuple<const char*, StreamServerOptions, StreamFfmpeg, const char*> failures[] = {
        {"sound missing", sound_missing, StreamFfmpeg::real, "network"},
        {"conversion fails", {}, StreamFfmpeg::failing, "download_failed"},
    };
    // The two cases break at different steps, fetching the sound and converting it, and must
    // differ in error code but not in what stays behind, which is nothing.
    for (const auto& [name, options, ffmpeg, code] : failures) {
        SCOPED_TRACE(name);
        start("opus-only.mpd", options, ffmpeg);
        const auto error = download(std::nullopt, "T")["error"];
        EXPECT_EQ(error["code"], code) << error.dump();
        EXPECT_TRUE(names_in(downloads.path()).empty()) << *names_in(downloads.path()).begin();
        EXPECT_EQ(host->finish(), 0);
    }
}

// An error answer has no "ok", and the result is then null, so callers check that it is an object
// before using it.
json preview_of(HeadlessProcess& host) {
    host.send(json{{"id", "preview"}, {"cmd", "get_video_info"}, {"args", {{"url", watch_link}}}});
    return host.answer("preview")["ok"];
}

// The preview of a wide or muxed set offers each class, the download fetches exactly the files
// it named, and ffprobe finds H.264 at the class asked for.
TEST_P(RealStreamChoice, WideAndMuxedSetsDownloadTheStreamsThePreviewChose) {
    for (const auto& set : wide_sets) {
        SCOPED_TRACE(set.manifest);
        // The request log gets a folder of its own, because the downloads folder must be empty at
        // the end.
        const TempDir logs;
        StreamServerOptions logged;
        logged.log_file = logs.path() / "requests.log";
        start(set.manifest, logged);
        const auto info = preview_of(*host);
        ASSERT_TRUE(info.is_object());
        // Guards the loop below, which indexes the offered choices by position in the table.
        ASSERT_EQ(info["choices"].size(), set.choices.size()) << info["choices"].dump();
        for (std::size_t i = 0; i < set.choices.size(); ++i) {
            const auto& expected = set.choices[i];
            const auto& offered = info["choices"][i];
            SCOPED_TRACE(expected.quality.value_or(0));
            EXPECT_EQ(offered["quality"], expected.quality ? json(*expected.quality) : json(nullptr));
            EXPECT_EQ(offered["estimatedBytes"], size_of(expected.files));

            // Starts the log afresh, so the requests of the preview and of the choice before do
            // not count for this download.
            std::filesystem::remove(logged.log_file);
            // The offered ids go back with the request, which ties the download to the streams
            // whose sizes were just checked.
            const auto answer = download(expected.quality, "Wide " + std::to_string(i), offered["formatIds"]);
            ASSERT_TRUE(answer.contains("ok")) << answer.dump();
            const std::filesystem::path file = answer["ok"]["filePath"].get<std::string>();
            // Only the files of the choice were fetched (the watch page and manifest aside).
            std::ifstream log(logged.log_file);
            std::set<std::string> fetched;
            for (std::string line; std::getline(log, line);) {
                for (const auto& name : names_in(test_support::stream_media_dir())) {
                    // The slash before and the space after make it a match of the whole file name
                    // in the request, not of a part of a longer one.
                    if (line.find("/" + name + " ") != std::string::npos && !name.ends_with(".mpd") &&
                        !name.ends_with(".html")) {
                        fetched.insert(name);
                    }
                }
            }
            // Compared as sets, so several requests for one file count once and their order does
            // not matter.
            EXPECT_EQ(fetched, std::set<std::string>(expected.files.begin(), expected.files.end()));

            const auto streams = streams_of(file);
            // Holds for muxed.mpd too: its sound comes from muxed-640x360.mp4, fetched whole, yet
            // the picture must not be in the result.
            if (!expected.quality) {
                ASSERT_EQ(streams.size(), 1u);
                EXPECT_EQ(streams[0].codec, "aac");
            } else {
                ASSERT_EQ(streams.size(), 2u);
                EXPECT_EQ(streams[0].codec, "h264");
                const std::string& name = expected.files[0];
                // Cuts the size out of the file name: in "h264-1920x800.mp4" the hyphen is at 4
                // and the dot at 13, so 8 characters from index 5 give "1920x800".
                const auto size = name.substr(name.find('-') + 1, name.find('.') - name.find('-') - 1);
                EXPECT_EQ(std::to_string(streams[0].width) + "x" + std::to_string(streams[0].height), size);
                // The class is not simply the height: 1920x800 must count as 1080 and 1280x534 as
                // 720, the heights a 16:9 picture of that width would have.
                EXPECT_EQ(picture_class(static_cast<std::uint32_t>(streams[0].width),
                                        static_cast<std::uint32_t>(streams[0].height)),
                          static_cast<std::uint32_t>(*expected.quality));
                EXPECT_EQ(streams[1].codec, "aac");
            }
            std::filesystem::remove(file);
        }
        EXPECT_TRUE(names_in(downloads.path()).empty());
        EXPECT_EQ(host->finish(), 0);
    }
}

// Listings shaped like YouTube's, through the engine offline with the arguments TOVRA passes: the
// engine takes exactly the streams TOVRA chose, and the estimate is the sum of their sizes.
TEST_P(RealStreamChoice, YouTubeListingsGiveTheEngineExactlyTheChosenStreams) {
    const TempDir folder;
    for (const auto& c : test_support::listings::cases()) {
        SCOPED_TRACE(c.name);
        const auto listing_file = folder.path() / "listing.json";
        // One file is rewritten for each listing. The unnamed stream closes with this statement,
        // so the engine reads it complete.
        std::ofstream(listing_file) << c.metadata.dump();
        const auto choices = video_choices(c.metadata);
        ASSERT_EQ(choices.size(), c.choices.size());
        for (const auto& choice : choices) {
            SCOPED_TRACE(choice.quality.value_or(0));
            const auto quality = choice.quality ? std::optional<int>(*choice.quality) : std::nullopt;
            // The chosen ids are part of the format arguments, so the engine returns the same list
            // only if it accepts each of them as it stands.
            const auto taken = engine_pick(listing_file.string(), quality, choice.format_ids, true);
            EXPECT_EQ(taken, choice.format_ids);
            // Starts at a known zero. One stream without a size makes the sum unknown, and it
            // stays so whatever follows, just as the estimate must then be empty.
            std::optional<std::uint64_t> sum = 0;
            for (const auto& id : taken) {
                const auto& formats = c.metadata["formats"];
                const auto format = std::ranges::find_if(formats, [&](const json& f) { return f["format_id"] == id; });
                ASSERT_NE(format, formats.end()) << id;
                // The approximate size is used where the listing has no "filesize" key; with
                // neither key the value is null and counts as unknown.
                const json size = format->value("filesize", format->value("filesize_approx", json()));
                sum = size.is_number() && sum ? std::optional<std::uint64_t>(*sum + size.get<std::uint64_t>()) : std::nullopt;
            }
            EXPECT_EQ(choice.estimated_bytes, sum);
        }
        // Ids that are gone by the download fall back to the sort, which still finds a picture.
        const auto fallback = engine_pick(listing_file.string(), 720, {"999", "998"}, true);
        ASSERT_FALSE(fallback.empty());
        // No listing is expected to offer 999, so another id here shows that the engine went on to
        // the sort.
        EXPECT_NE(fallback[0], "999");
    }
}

// Runs each test above once per engine, with the engine's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, RealStreamChoice, ::testing::ValuesIn(engines), test_support::engine_name);

}  // namespace
}  // namespace tovra
