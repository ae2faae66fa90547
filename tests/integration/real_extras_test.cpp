// What goes inside the file besides the picture and the sound, with the real yt-dlp and FFmpeg:
// the wrapper beside a copy of the headless host hands yt-dlp a whole description of the video
// (--load-info-json) whose streams, cover and subtitles are served on 127.0.0.1. ffprobe then
// reads back the tags, the chapters, the cover and the subtitle streams. Every case runs
// against Debian 12's yt-dlp and against the current one.

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "../support/fake_engine.h"
#include "../support/headless_process.h"
#include "../support/process_table.h"
#include "../support/real_engines.h"
#include "../support/stream_fixture.h"

namespace tovra {
namespace {

using nlohmann::json;
using test_support::HeadlessProcess;
using test_support::StreamServer;
using test_support::StreamServerOptions;
using test_support::TempDir;

// Runs whole downloads through the headless host and checks the finished file with ffprobe, or the
// download folder after a failure, a cancel or a kill. The fixture starts a local stream server,
// writes a video description pointing at it, and only then starts the host; a test sends a request
// as JSON and waits for the answer with the same id. The server can be told to refuse paths or to
// send slowly, which is how the tests reach the fallbacks and the middle of a download. The
// download folder is shared by all the runs of one test, so cases in a loop must empty it.
const std::string video_id = "abc123DEF45";
const std::string watch_link = "https://www.youtube.com/watch?v=" + video_id;

// A folder that cannot be opened gives an empty set instead of an exception. Names are compared as
// a set, since directory order is not defined.
std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) names.insert(entry.path().filename());
    return names;
}

struct RunningProcess {
    int pid;
    std::string cmdline;
};

// The processes whose command line names `text`, such as a download folder.
std::vector<RunningProcess> processes_naming(const std::string& text) {
    std::vector<RunningProcess> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string pid = entry.path().filename();
        // Only the all-digit names under /proc are processes; the check also keeps std::stoi below
        // from throwing.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(entry.path() / "cmdline");
        // The arguments in cmdline are separated by NUL bytes, which the string keeps, so `text`
        // has to lie within one argument to be found. A process that ended since the listing reads
        // as empty and does not match.
        std::string cmdline((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (cmdline.find(text) != std::string::npos) found.push_back({std::stoi(pid), std::move(cmdline)});
    }
    return found;
}

// Text a player has to show as it is: Arabic, an emoji, both quotes, new lines, and length.
std::string hostile_text(std::size_t length) {
    // %(title)s is yt-dlp's own template syntax and must come out unexpanded; the backslash,
    // quotes and line breaks would show any wrong escaping on the way to FFmpeg.
    std::string text = "رحلة \"إلى\" العلا 'الجميلة' 🏜️\nسطر ثانٍ\n\tوثالث & <tag> %(title)s\\ ";
    while (text.size() < length) text += "كلمات عربية ومزيد 😀 ";
    return text;
}

// What the tests vary in the description; the defaults suit a case that is not about the text or
// the cover. The cover is a path on the local server, not a full link.
struct VideoText {
    std::string title = "رحلة إلى العلا";
    std::string description = "وصف الرحلة\nسطر ثان";
    std::string cover = "/cover.webp";
};

// The description yt-dlp would have made of the watch page, pointing at the local server.
json video_description(const StreamServer& server, const VideoText& text) {
    const auto url = [&](const char* path) { return server.url(path); };
    // Picture and sound are separate formats, so a video download has to merge two streams: at 720
    // that is 136 with 140, while 134 is there to be passed over. Arabic is a subtitle of the
    // video and English only an automatic caption, which lets the tests tell the two kinds apart.
    // No language is given, and the preview test relies on that.
    return json{
        {"id", video_id},
        {"title", text.title},
        {"ext", "mp4"},
        {"extractor", "youtube"},
        {"extractor_key", "Youtube"},
        {"webpage_url", watch_link},
        {"original_url", watch_link},
        {"channel", "قناة الاختبار"},
        {"uploader", "قناة الاختبار"},
        {"upload_date", "20240131"},
        {"description", text.description},
        {"duration", 8.0},
        {"chapters",
         json::array({{{"start_time", 0.0}, {"end_time", 3.0}, {"title", "البداية"}},
                      {{"start_time", 3.0}, {"end_time", 8.0}, {"title", "النهاية \"والخاتمة\""}}})},
        {"thumbnails", json::array({{{"id", "0"}, {"url", url(text.cover.c_str())}, {"preference", 1}}})},
        {"thumbnail", url(text.cover.c_str())},
        {"subtitles", {{"ar", json::array({{{"ext", "vtt"}, {"url", url("/subtitles-ar.vtt")}, {"name", "Arabic"}}})}}},
        {"automatic_captions",
         {{"en", json::array({{{"ext", "vtt"}, {"url", url("/subtitles-en.vtt")}, {"name", "English"}}})}}},
        {"formats",
         json::array({
             {{"format_id", "134"}, {"url", url("/video-360.mp4")}, {"ext", "mp4"}, {"protocol", "http"},
              {"vcodec", "avc1.4d401e"}, {"acodec", "none"}, {"width", 640}, {"height", 360}},
             {{"format_id", "136"}, {"url", url("/video-720.mp4")}, {"ext", "mp4"}, {"protocol", "http"},
              {"vcodec", "avc1.64001f"}, {"acodec", "none"}, {"width", 1280}, {"height", 720}},
             {{"format_id", "140"}, {"url", url("/audio.m4a")}, {"ext", "m4a"}, {"protocol", "http"},
              {"vcodec", "none"}, {"acodec", "mp4a.40.2"}, {"abr", 128}},
         })},
    };
}

// ffprobe's view of the file: tags, streams and chapters as JSON.
json probe(const std::filesystem::path& file) {
    // Only the entries the tests read are asked for. An unreadable file throws, which GoogleTest
    // reports as a failure of the running test.
    const auto run = test_support::stream_detail::run_capture(
        {"ffprobe", "-v", "error", "-show_entries",
         "format_tags:stream=codec_type,codec_name:stream_tags=language:stream_disposition=attached_pic:chapter=start_time,"
         "end_time:chapter_tags=title",
         "-of", "json", file.string()});
    if (run.exit_status != 0) throw std::runtime_error("ffprobe cannot read " + file.string());
    return json::parse(run.stdout_text);
}

std::vector<std::string> subtitle_languages(const json& probed) {
    std::vector<std::string> languages;
    for (const auto& stream : probed["streams"]) {
        if (stream["codec_type"] == "subtitle") {
            // mov_text is the text subtitle codec of MP4. The check sits here so that each test
            // reading the languages also proves the format.
            EXPECT_EQ(stream["codec_name"], "mov_text");
            languages.push_back(stream["tags"].value("language", ""));
        }
    }
    return languages;
}

int attached_pictures(const json& probed) {
    int pictures = 0;
    // FFmpeg stores a cover as a video stream whose attached_pic flag is 1, while ordinary streams
    // have 0, so the sum is the number of covers.
    for (const auto& stream : probed["streams"]) pictures += stream["disposition"].value("attached_pic", 0);
    return pictures;
}

using test_support::Engine;
using test_support::engines;

// One test's host, server and folders. The usual order is start, request_download, finished, then
// host->finish; start may be called again for a further case, which replaces the server and the
// host but keeps the folders.
class RealExtras : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override { test_support::assert_engine_present(GetParam()); }

    void start(StreamServerOptions options = {}, const VideoText& text = {}) {
        // The server comes first, because both the installed engine and the description carry its
        // address. The description must be written before the host can start an engine that reads
        // it.
        server.emplace(std::move(options));
        executable = test_support::install_headless(app_dir.path());
        test_support::install_stream_engine(app_dir.path(), server->page_url());
        std::ofstream(app_dir.path() / "stream-info.json") << video_description(*server, text).dump();
        start_host();
    }

    // Apart from start so that a test can bring up a new host over the same server, data folder
    // and downloads, as after a crash.
    void start_host() {
        host.emplace(executable, std::vector<std::string>{std::string("TOVRA_REAL_YTDLP=") + GetParam().program,
                                                          "XDG_DATA_HOME=" + data_home.path().string()});
    }

    void request_download(bool audio_only, const json& subtitles, const std::string& title = "رحلة إلى العلا") {
        host->send(json{{"id", "download"},
                        {"cmd", "download_video"},
                        {"args",
                         {{"request",
                           {{"url", watch_link}, {"title", title}, {"videoId", video_id}, {"quality", 720},
                            {"audioOnly", audio_only}, {"outputDir", downloads.path().string()},
                            {"subtitles", subtitles}}}}}});
    }

    // The finished download's answer; fails the test for an error.
    json finished() {
        const auto answer = host->answer("download");
        EXPECT_TRUE(answer.contains("ok")) << answer.dump();
        // The expectation above does not stop the test, so an error turns into an empty object
        // here and the caller's check for filePath ends it.
        return answer.value("ok", json::object());
    }

    // Members are destroyed in reverse order: the host goes first, then the server, and the
    // folders they use last.
    TempDir data_home;
    TempDir app_dir;
    TempDir downloads;
    std::filesystem::path executable;
    std::optional<StreamServer> server;
    std::optional<HeadlessProcess> host;
};

// One track of each kind the description offers; the automatic flag has to match the list the
// track comes from.
const json arabic_and_english = json::parse(R"([{"lang":"ar"},{"lang":"en","automatic":true}])");

TEST_P(RealExtras, ThePreviewListsTheSubtitleTracks) {
    start();
    host->send(json{{"id", 1}, {"cmd", "get_video_info"}, {"args", {{"url", watch_link}}}});
    const auto info = host->answer(1)["ok"];
    ASSERT_TRUE(info.is_object()) << host->answer(1).dump();
    EXPECT_EQ(json(info["subtitles"]), json::parse(R"([{"lang":"ar","name":"Arabic","automatic":false},
                                                {"lang":"en","name":"English","automatic":true}])"));
    // The description names no language, and the answer says so with null.
    EXPECT_EQ(info["language"], nullptr);
    EXPECT_EQ(host->finish(), 0);
}

TEST_P(RealExtras, TheVideoCarriesItsDetailsChaptersCoverAndSubtitles) {
    // The longest title and description a video may have, and then some.
    const VideoText text{hostile_text(5000), hostile_text(5200)};
    start({}, text);
    request_download(false, arabic_and_english, text.title);
    const auto done = finished();
    ASSERT_TRUE(done.contains("filePath"));
    EXPECT_EQ(done["missingSubtitles"], json::array());
    EXPECT_EQ(done["missingCover"], false);
    const std::filesystem::path file = done["filePath"].get<std::string>();
    // The cover and subtitles are fetched as files of their own, so the folder holding the video
    // alone shows that they were taken away after embedding.
    EXPECT_EQ(names_in(downloads.path()), std::set<std::string>{file.filename()}) << "no cover or subtitle beside it";

    const auto probed = probe(file);
    const auto& tags = probed["format"]["tags"];
    EXPECT_EQ(tags["title"], text.title) << "byte for byte";
    EXPECT_EQ(tags["description"], text.description) << "byte for byte";
    EXPECT_EQ(tags["artist"], "قناة الاختبار");
    EXPECT_EQ(tags["date"], "20240131");
    EXPECT_EQ(tags["comment"], watch_link);
    ASSERT_EQ(probed["chapters"].size(), 2u);
    EXPECT_EQ(probed["chapters"][0]["tags"]["title"], "البداية");
    // ffprobe prints times as strings, hence the conversion. Chapter two runs from 3 to 8 s, as in
    // the description.
    EXPECT_EQ(std::stod(probed["chapters"][1]["start_time"].get<std::string>()), 3.0);
    EXPECT_EQ(std::stod(probed["chapters"][1]["end_time"].get<std::string>()), 8.0);
    EXPECT_EQ(probed["chapters"][1]["tags"]["title"], "النهاية \"والخاتمة\"");
    EXPECT_EQ(attached_pictures(probed), 1);
    // The file carries three-letter codes: the requested ar and en become ara and eng.
    EXPECT_EQ(subtitle_languages(probed), (std::vector<std::string>{"ara", "eng"}));
    EXPECT_EQ(test_support::probe_media(file).video_height, 720);
    EXPECT_EQ(host->finish(), 0);
}

TEST_P(RealExtras, TheSoundAloneCarriesItsDetailsAndCoverButNoSubtitles) {
    start();
    // Subtitles are requested on purpose: for sound alone they must be ignored, and not reported
    // as missing either.
    request_download(true, arabic_and_english);
    const auto done = finished();
    ASSERT_TRUE(done.contains("filePath"));
    EXPECT_EQ(done["missingSubtitles"], json::array()) << "none asked of a sound file";
    EXPECT_EQ(done["missingCover"], false);
    const std::filesystem::path file = done["filePath"].get<std::string>();
    EXPECT_EQ(file.extension(), ".m4a");
    EXPECT_EQ(names_in(downloads.path()), std::set<std::string>{file.filename()});

    const auto probed = probe(file);
    EXPECT_EQ(probed["format"]["tags"]["title"], "رحلة إلى العلا");
    EXPECT_EQ(probed["format"]["tags"]["artist"], "قناة الاختبار");
    EXPECT_EQ(probed["format"]["tags"]["date"], "20240131");
    EXPECT_EQ(attached_pictures(probed), 1);
    EXPECT_TRUE(subtitle_languages(probed).empty());
    EXPECT_EQ(host->finish(), 0);
}

// YouTube often answers 429 to subtitle requests; a cover may be gone. Neither costs the video.
TEST_P(RealExtras, AnExtraThatCannotBeFetchedCostsOnlyItself) {
    // A failed path is expected in exactly one place, missingSubtitles or missingCover, and what
    // did not fail must still be in the file. Refusing Arabic alone, for example, reports ar and
    // leaves eng embedded.
    const struct {
        const char* name;
        std::vector<std::string> fail_paths;
        std::string fail_mode;
        json missing_subtitles;
        bool missing_cover;
        std::vector<std::string> languages;
    } cases[] = {
        {"arabic subtitles refused", {"/subtitles-ar.vtt"}, "429", {"ar"}, false, {"eng"}},
        {"every subtitle gone", {"/subtitles-*.vtt"}, "404", {"ar", "en"}, false, {}},
        {"cover gone", {"/cover.webp"}, "404", json::array(), true, {"ara", "eng"}},
        {"connection to the cover dropped", {"/cover.webp"}, "drop", json::array(), true, {"ara", "eng"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamServerOptions failing;
        failing.fail_paths = c.fail_paths;
        failing.fail_mode = c.fail_mode;
        // A new server and host for each case, since the failing paths are fixed when the server
        // starts.
        start(failing);
        request_download(false, arabic_and_english);
        const auto done = finished();
        ASSERT_TRUE(done.contains("filePath"));
        EXPECT_EQ(done["missingSubtitles"], c.missing_subtitles);
        EXPECT_EQ(done["missingCover"], c.missing_cover);
        const std::filesystem::path file = done["filePath"].get<std::string>();
        EXPECT_EQ(names_in(downloads.path()), std::set<std::string>{file.filename()});
        const auto probed = probe(file);
        EXPECT_EQ(subtitle_languages(probed), c.languages);
        EXPECT_EQ(attached_pictures(probed), c.missing_cover ? 0 : 1);
        EXPECT_EQ(test_support::probe_media(file).video_height, 720);
        EXPECT_EQ(host->finish(), 0);
        // The next case expects its own file to be the only one in the same folder.
        std::filesystem::remove(file);
    }
}

// The cover would be listed too, being a video stream, so a result of exactly h264 and aac also
// says that no picture was attached. Subtitles are left out and checked on their own.
std::vector<std::string> codecs(const json& probed) {
    std::vector<std::string> names;
    for (const auto& stream : probed["streams"]) {
        if (stream["codec_type"] == "video" || stream["codec_type"] == "audio") names.push_back(stream["codec_name"]);
    }
    return names;
}

// A cover that arrives but that FFmpeg cannot read fails yt-dlp's whole download: reported as
// "Preprocessing: …", or bare when errors are ignored for the subtitles' sake, or, for a JPEG
// that is not converted, as a failed embedding after the merge. Each time the video arrives
// without it.
TEST_P(RealExtras, ACoverThatCannotBeConvertedCostsOnlyItself) {
    // These covers are served without an error, unlike in the test before; the failure comes only
    // when FFmpeg reads them. The cases cover the different moments that can happen, with and
    // without subtitles, as sound alone and after the merge.
    const struct {
        const char* name;
        const char* cover;
        bool audio_only;
        json subtitles;
        std::vector<std::string> codecs;
        std::vector<std::string> languages;
    } cases[] = {
        {"a WebP cut short", "/cover-truncated.webp", false, json::array(), {"h264", "aac"}, {}},
        {"a web page as the cover, with subtitles", "/cover-page.webp", false, arabic_and_english, {"h264", "aac"},
         {"ara", "eng"}},
        {"a WebP cut short, the sound alone", "/cover-truncated.webp", true, json::array(), {"aac"}, {}},
        {"a web page as a JPEG, refused once the streams are merged", "/cover-page.jpg", false, arabic_and_english,
         {"h264", "aac"}, {"ara", "eng"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoText text;
        text.cover = c.cover;
        start({}, text);
        request_download(c.audio_only, c.subtitles);
        const auto done = finished();
        ASSERT_TRUE(done.contains("filePath"));
        EXPECT_EQ(done["missingCover"], true);
        EXPECT_EQ(done["missingSubtitles"], json::array());
        const std::filesystem::path file = done["filePath"].get<std::string>();
        EXPECT_EQ(names_in(downloads.path()), std::set<std::string>{file.filename()}) << "no cover beside it";
        const auto probed = probe(file);
        EXPECT_EQ(codecs(probed), c.codecs);
        // Title and subtitles are checked again because dropping the cover must not drop the other
        // extras with it.
        EXPECT_EQ(probed["format"]["tags"]["title"], text.title);
        EXPECT_EQ(attached_pictures(probed), 0);
        EXPECT_EQ(subtitle_languages(probed), c.languages);
        EXPECT_EQ(host->finish(), 0);
        std::filesystem::remove(file);
    }
}

// The cover and the subtitles come before the streams: a download that fails on its sound has
// them beside it, and takes them away with its other files.
TEST_P(RealExtras, AFailedDownloadLeavesNoExtraBehind) {
    StreamServerOptions sound_gone;
    // Only the sound fails, so the cover, the subtitles and perhaps the picture have already
    // arrived when the download gives up.
    sound_gone.fail_paths = {"/audio.m4a"};
    start(sound_gone);
    request_download(false, arabic_and_english);
    const auto error = host->answer("download")["error"];
    EXPECT_EQ(error["code"], "network") << error.dump();
    EXPECT_TRUE(names_in(downloads.path()).empty()) << *names_in(downloads.path()).begin();
    EXPECT_EQ(host->finish(), 0);
}

// yt-dlp fetches the cover and the subtitles before the streams, so a download stopped in the
// middle has them beside its partial files.
TEST_P(RealExtras, NeitherACancelNorAKillLeavesAnExtraBehind) {
    StreamServerOptions throttled;
    // Slow enough that the download is still in its streams while the test looks at the folder and
    // acts.
    throttled.rate = 100000;
    start(throttled);
    const auto wait_for_video = [&] {
        for (;;) {
            const auto line = host->read();
            // Progress lines have an event; a line without one is an answer, meaning the download
            // ended before the wanted stage. Returning false then fails the test instead of
            // reading on for a stage that will not come.
            if (!line.contains("event")) return false;
            if (line["payload"]["stage"] == "downloading_video") return true;
        }
    };
    // Lists the folder anew at each call, so it can be polled. Both kinds of file must be there,
    // or an empty folder later would prove nothing about one of them.
    const auto extras_beside = [&] {
        const auto names = names_in(downloads.path());
        return std::ranges::any_of(names, [](const std::string& name) { return name.ends_with(".vtt"); }) &&
               std::ranges::any_of(names, [](const std::string& name) { return name.ends_with(".webp"); });
    };

    request_download(false, arabic_and_english);
    ASSERT_TRUE(wait_for_video());
    ASSERT_TRUE(test_support::eventually(extras_beside)) << names_in(downloads.path()).size();
    host->send(json{{"id", "cancel"}, {"cmd", "cancel_download"}, {"args", json::object()}});
    EXPECT_EQ(host->answer("download")["error"]["code"], "cancelled");
    // No waiting here: by the time the cancelled answer arrives, the files must already be gone.
    EXPECT_TRUE(names_in(downloads.path()).empty()) << *names_in(downloads.path()).begin();

    // The same host takes a second download after the cancel, this time to be killed.
    request_download(false, arabic_and_english);
    ASSERT_TRUE(wait_for_video());
    ASSERT_TRUE(test_support::eventually(extras_beside));
    host.reset();  // SIGKILL: no clean-up of any kind
    // Nothing stops yt-dlp once its host is gone; it is killed as a crash would leave it.
    for (const auto& process : processes_naming(downloads.path().string())) ::kill(process.pid, SIGKILL);
    ASSERT_TRUE(extras_beside()) << "the kill came after the extras were fetched";

    start_host();  // the next start sweeps the killed download's files
    // The sweep is not tied to any answer the test could wait for, so the folder is polled.
    EXPECT_TRUE(test_support::eventually([&] { return names_in(downloads.path()).empty(); }))
        << *names_in(downloads.path()).begin();
    EXPECT_EQ(host->finish(), 0);
}

// The run without the cover is the download from then on: a cancel stops it and takes its files away.
TEST_P(RealExtras, ACancelOfTheRunWithoutTheCoverLeavesNothing) {
    StreamServerOptions throttled;
    throttled.rate = 100000;
    VideoText text;
    text.cover = "/cover-truncated.webp";
    start(throttled, text);
    // Other processes, such as FFmpeg, may name the folder as well; --no-playlist picks out the
    // engine's command lines.
    const auto engine_lines = [&] {
        std::vector<std::string> lines;
        for (auto& process : processes_naming(downloads.path().string())) {
            if (process.cmdline.find("--no-playlist") != std::string::npos) lines.push_back(std::move(process.cmdline));
        }
        return lines;
    };
    request_download(false, arabic_and_english);
    // The yt-dlp that fetched the cover is gone, the one without it is fetching the streams.
    ASSERT_TRUE(test_support::eventually([&] {
        const auto running = engine_lines();
        const auto names = names_in(downloads.path());
        // All three conditions are needed. With no engine running, as between the two runs,
        // none_of would hold for an empty list; and the .part file shows that the second run has
        // reached its streams.
        return !running.empty() &&
               std::ranges::none_of(running,
                                    [](const std::string& line) { return line.find("--embed-thumbnail") != std::string::npos; }) &&
               std::ranges::any_of(names, [](const std::string& name) { return name.ends_with(".part"); });
    })) << engine_lines().size();

    host->send(json{{"id", "cancel"}, {"cmd", "cancel_download"}, {"args", json::object()}});
    // Had the cancel reached only the first run, the second would go on and this would be a
    // finished file instead.
    EXPECT_EQ(host->answer("download")["error"]["code"], "cancelled");
    EXPECT_TRUE(names_in(downloads.path()).empty()) << *names_in(downloads.path()).begin();
    // A process may outlast the answer for a moment, so its end is polled.
    EXPECT_TRUE(test_support::eventually([&] { return engine_lines().empty(); }));
    EXPECT_EQ(host->finish(), 0);
}

// Makes a separate test of each case for each engine, with the engine's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, RealExtras, ::testing::ValuesIn(engines), test_support::engine_name);

}  // namespace
}  // namespace tovra
