#include "engine/download_job.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "../support/data_home.h"
#include "../support/escapees.h"
#include "../support/fake_engine.h"
#include "../support/process_table.h"
#include "engine/cancellation.h"
#include "engine/download_arguments.h"
#include "engine/engine_update.h"
#include "engine/progress.h"
#include "engine/unfinished_downloads.h"
#include "platform/os_error.h"

namespace tovra {
namespace {

using nlohmann::json;
using test_support::eventually;
using test_support::TempDir;
using test_support::TestApp;

// The id after "v=" is the same one that request() passes separately and that target() expects
// inside the brackets of the file name.
constexpr const char* video_link = "https://www.youtube.com/watch?v=abc123DEF45";

// Returns bare names, so a whole folder can be compared in one assertion and a stray extra file
// fails the test as surely as a missing one. It does not descend into subfolders, and it throws
// when the folder does not exist.
std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// The value that follows an option in one run's arguments.
std::string argument_after(const std::vector<std::string>& run, std::string_view option) {
    const auto found = std::find(run.begin(), run.end(), option);
    // An option that is absent or stands last gives "(missing)", so the comparison fails with
    // readable text instead of reading past the end. For a repeated option the first value counts.
    return found != run.end() && found + 1 != run.end() ? *(found + 1) : "(missing)";
}


// Gives each test a fresh engine folder, download folder and state. The two folders are separate
// so that a listing of the downloads never contains the engine or its records.
class DownloadJob : public ::testing::Test {
protected:
    // The title has a colon that target() lacks, so each comparison with target() also checks that
    // the title was made fit for a file name. Tests copy this valid request and change just the
    // fields they are about.
    DownloadRequest request(std::uint16_t quality = 720) const {
        return DownloadRequest{video_link, "Fake: video", "abc123DEF45", quality, downloads.path().string(), 1000, std::nullopt, false, {}, false, {}};
    }

    // Replaces the fake's script, so a test that loops over cases calls it again before each
    // download. The steps are played in order, and the placeholder {output:mp4} becomes the job's
    // chosen stem with that extension.
    void script_download(json steps) { test_support::install_fake_engine(app_dir.path(), {{"download", steps}}); }

    // The name the job picks while nothing in the folder has taken it; once it is taken, the
    // expected stem gains " (2)".
    std::filesystem::path target() const { return downloads.path() / "Fake video [abc123DEF45].mp4"; }
    // yt-dlp fills in %(ext)s itself, because the streams it fetches and the final file differ in
    // extension.
    std::string output_arg() const { return (downloads.path() / "Fake video [abc123DEF45].%(ext)s").string(); }

    // Collects the stages of all downloads made through app since the test began, not just those
    // of the last one.
    std::vector<std::string> stages() const {
        std::vector<std::string> names;
        for (const auto& progress : app.emitted) names.push_back(progress.stage);
        return names;
    }

    std::size_t engine_runs() const { return test_support::fake_engine_runs(app_dir.path()).size(); }

    // Declared first, so it is in place before app and state are built and is undone after both
    // are gone.
    test_support::ScopedDataHome data_home;  // unfinished-download records go there
    TempDir app_dir;
    TempDir downloads;
    // Built from app_dir's path, so app_dir has to stay declared above it.
    TestApp app{app_dir.path()};
    RuntimeState state;
};

TEST_F(DownloadJob, RunsYtDlpAndReturnsTheMergedFile) {
    // Without a script of its own the fake plays a default run that reports two video steps,
    // merges and leaves the final MP4.
    test_support::install_fake_engine(app_dir.path());
    const auto result = download_video(app, state, request(480));
    ASSERT_TRUE(result) << result.error().code;
    EXPECT_EQ(result->file_path, target().string());
    EXPECT_EQ(stages(), (std::vector<std::string>{"fetching", "downloading_video", "downloading_video", "merging"}));
    // The fetching event comes from the job itself, ahead of anything the engine prints, so the
    // engine's first report is at index 1.
    EXPECT_EQ(app.emitted.front(), fetching_progress());
    EXPECT_EQ(app.emitted[1].percent, 50.0);
    EXPECT_EQ(app.emitted[1].speed, "1.00MiB/s");
    EXPECT_EQ(names_in(downloads.path()), std::set<std::string>{target().filename()});

    const auto runs = test_support::fake_engine_runs(app_dir.path());
    ASSERT_EQ(runs.size(), 1u);
    // Pins the length of the whole list: an argument added to or dropped from the job shows here
    // even when no line below looks at it.
    ASSERT_EQ(runs[0].size(), 25u);
    EXPECT_EQ(argument_after(runs[0], "--ffmpeg-location"), app_dir.path().string()) << "FFmpeg lies beside the engine";
    EXPECT_EQ(argument_after(runs[0], "--format-sort"), "res:480,vcodec:h264,acodec:aac");
    EXPECT_EQ(argument_after(runs[0], "--output"), output_arg());
    EXPECT_EQ(runs[0].back(), video_link);
    // The reservation made here is a temporary that frees the slot again at the end of the
    // statement, so the check does not block a later download.
    EXPECT_TRUE(state.reserve_download()) << "the slot is free again";
    EXPECT_TRUE(std::filesystem::is_empty(unfinished_downloads_folder())) << "the job forgot its record";
}

TEST_F(DownloadJob, ReadsProgressFromBothStreamsAndTheLastReportedPath) {
    const auto elsewhere = downloads.path() / "elsewhere.mp4";
    // The fields are percent, done, total, speed, time left, video codec and audio codec. "NA",
    // "N/A" and "Unknown" all mean no value, and "none" as the video codec makes this an audio
    // step. The first line ends in "\r\n", and the converter's line is what brings the merging
    // stage.
    script_download(json::array({
        {{"stderr", "TOVRA_PROGRESS|10%|1MiB|NA|N/A|Unknown|none|mp4a\r\n[VideoConvertor] Converting\n"}},
        {{"stderr", "TOVRA_FILE|" + target().string() + "\n"}},
        {{"write_file", {{"path", elsewhere.string()}, {"content", "x"}}}},
        {{"stdout", "TOVRA_FILE|/nowhere.mp4\nTOVRA_FILE|  " + elsewhere.string() + " \n"}},
    }));
    const auto result = download_video(app, state, request());
    ASSERT_TRUE(result) << result.error().code;
    // Three paths were reported: target(), which was never written, then /nowhere.mp4, then this
    // one with spaces around it. The last report wins, across both streams, once its spaces are
    // trimmed.
    EXPECT_EQ(result->file_path, elsewhere.string());
    EXPECT_EQ(stages(), (std::vector<std::string>{"fetching", "downloading_audio", "merging"}));
    EXPECT_EQ(app.emitted[1].total, std::nullopt);
    EXPECT_EQ(app.emitted[1].eta, std::nullopt);
}

// The engine ends cleanly and the file lies under the expected name, so a wrong report alone must
// not turn the download into a failure.
TEST_F(DownloadJob, FallsBackToTheTargetWhenTheReportedPathIsMissing) {
    script_download(json::array({
        {{"write_file", {{"path", "{output:mp4}"}, {"content", "x"}}}},
        {{"stdout", "TOVRA_FILE|/nowhere/at/all.mp4\n"}},
    }));
    EXPECT_EQ(download_video(app, state, request())->file_path, target().string());
}

// The answer names what yt-dlp could not put inside the file; the file is the answer all the same.
TEST_F(DownloadJob, TellsWhichExtrasTheFileLacks) {
    // In the subtitle report "ar" has a filepath and "en" has none, so "en" is the one listed as
    // missing. No ar.vtt is ever written here, so it is the report that counts. "NA" for the cover
    // means that it was not embedded.
    script_download(json::array({
        {{"write_file", {{"path", "{output:mp4}"}, {"content", "x"}}}},
        {{"stderr", "WARNING: Unable to download video subtitles for 'en': HTTP Error 429: Too Many Requests\n"}},
        {{"stdout", "TOVRA_FILE|{output:mp4}\nTOVRA_COVER|NA\n"
                    "TOVRA_SUBTITLES|{\"ar\": {\"ext\": \"vtt\", \"filepath\": \"{output:ar.vtt}\"}, \"en\": {\"ext\": \"vtt\"}}\n"}},
    }));
    auto asked = request();
    asked.embed_metadata = true;
    asked.subtitles = {{"ar", "", false}, {"en", "", true}};
    const auto result = download_video(app, state, asked);
    ASSERT_TRUE(result) << result.error().code;
    EXPECT_EQ(result->file_path, target().string());
    EXPECT_EQ(result->missing_subtitles, std::vector<std::string>{"en"});
    EXPECT_TRUE(result->missing_cover);
    const auto runs = test_support::fake_engine_runs(app_dir.path());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(argument_after(runs[0], "--sub-langs"), "ar,en");
    EXPECT_EQ(argument_after(runs[0], "--convert-thumbnails"), "jpg");
}

// Each case leaves partial files and the same error text and differs in how the engine ends. The
// text decides the error after a bad exit or a signal, but a clean exit without the final file is
// a failed merge whatever was printed. The cases share one state, so each also depends on the slot
// the one before gave back.
TEST_F(DownloadJob, FailedRunsAreClassifiedAndLeaveNothing) {
    struct Case {
        const char* name;
        json ending;
        CatalogueEntry expected;
        std::string details;
        bool sound_alone = false;
    };
    const Case cases[] = {
        {"exit code", {{"exit", 1}}, errors::restricted_private, "ERROR: Private video\n"},
        {"signal", {{"signal", 9}}, errors::restricted_private, "ERROR: Private video\n"},
        {"clean exit, nothing merged", {{"exit", 0}}, errors::merge_failed, "ERROR: Private video\n"},
        // No MP4 was asked for: the sentence names the M4A file that is missing.
        {"the sound alone, clean exit, no file", {{"exit", 0}}, errors::merge_failed_sound, "ERROR: Private video\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The error line is scripted without a line end, yet the expected details end in "\n":
        // output cut off in the middle of a line is still read and completed.
        json steps = json::array({
            {{"write_file", {{"path", "{output:f137.mp4.part}"}, {"content", "v"}}}},
            {{"write_file", {{"path", "{output:f140.m4a}"}, {"content", "a"}}}},
            {{"write_file", {{"path", "{output:temp.mp4}"}, {"content", "m"}}}},
            {{"stderr", "ERROR: Private video"}},
        });
        // A file under the final name together with exit 0 would count as a finished download, so
        // the half file is written just for the cases that expect another error.
        if (c.expected.code != "merge_failed") {
            // yt-dlp converts straight into the final name: a broken file there must go too.
            steps.push_back({{"write_file", {{"path", "{output:mp4}"}, {"content", "half"}}}});
        }
        steps.push_back(c.ending);
        script_download(steps);
        auto asked = request();
        asked.audio_only = c.sound_alone;
        const auto result = download_video(app, state, asked);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), make_error(c.expected, c.details));
        // The message is built only when the check fails, that is when the set has a first name to
        // show; begin() of an empty set could not be read.
        EXPECT_TRUE(names_in(downloads.path()).empty()) << *names_in(downloads.path()).begin();
        EXPECT_TRUE(state.reserve_download());
    }
}

// A request that is wrong in two ways shows which check comes first. The expected order is link,
// quality, folder, free space, FFmpeg's place, the first event and then the engine's start.
TEST_F(DownloadJob, PreflightFailuresComeInOrderAndStartNothing) {
    test_support::install_fake_engine(app_dir.path());
    const auto file = downloads.path() / "file.txt";
    std::ofstream(file) << "x";

    auto bad_link = request();
    bad_link.url = "https://vimeo.com/1";
    // This quality is refused as well, so the answer "invalid_url" proves that the link is looked
    // at before it.
    bad_link.quality = 1440;
    EXPECT_EQ(download_video(app, state, bad_link).error().code, "invalid_url");

    // The folder below is a plain file, which would give invalid_folder if the quality were not
    // checked first. Zero is refused here but accepted when the sound alone is asked for.
    for (const std::uint16_t quality : {0, 240, 1440, 2160}) {
        auto bad_quality = request(quality);
        bad_quality.output_dir = file.string();
        EXPECT_EQ(download_video(app, state, bad_quality).error(), make_error(errors::invalid_quality)) << quality;
    }

    auto bad_folder = request();
    bad_folder.output_dir = file.string();
    EXPECT_EQ(download_video(app, state, bad_folder).error(), make_error(errors::invalid_folder));

    auto huge = request();
    // Adding even one byte to this number wraps it round to zero, so the space check has to hold
    // without such a sum, or a huge download would seem to fit.
    huge.estimated_bytes = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(download_video(app, state, huge).error().code, "no_space");

    auto lost = TestApp::without_directory("No such file or directory (os error 2)");
    EXPECT_EQ(download_video(lost, state, request()).error(), make_error(errors::ffmpeg_missing));

    // From here on sending an event fails. The job must stop at its first event, before it starts
    // an engine whose progress nobody could see, and pass the text on as details.
    app.emit_error = "the page is gone";
    EXPECT_EQ(download_video(app, state, request()).error(), make_error(errors::event_failed, "the page is gone"));
    app.emit_error.reset();

    EXPECT_EQ(engine_runs(), 0u);
    EXPECT_TRUE(names_in(downloads.path()) == std::set<std::string>{"file.txt"});

    // Comes last because every check above needs the engine in place to prove that it was not run.
    // A missing engine shows when it is started, so the details carry the system's own error text.
    std::filesystem::remove(app_dir.path() / "yt-dlp");
    const auto missing = download_video(app, state, request());
    EXPECT_EQ(missing.error().code, "engine_missing");
    EXPECT_NE(missing.error().details->find("os error"), std::string::npos) << *missing.error().details;
    EXPECT_TRUE(state.reserve_download());
}

TEST_F(DownloadJob, ABrowserAddsExactlyItsTwoArgumentsBeforeTheLink) {
    test_support::install_fake_engine(app_dir.path());
    ASSERT_TRUE(download_video(app, state, request()));
    // With the first file still there the second run would be named " (2)", its --output would
    // differ, and the two lists could no longer be compared.
    std::filesystem::remove(target());
    auto signed_in = request();
    signed_in.sign_in_browser = "chromium";
    ASSERT_TRUE(download_video(app, state, signed_in));

    const auto runs = test_support::fake_engine_runs(app_dir.path());
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(runs[0].size(), 25u) << "without a browser the list is the one it always was";
    auto expected = runs[0];
    // end() - 1 is the link, which stays last; the option and its value go in as a pair just
    // before it.
    expected.insert(expected.end() - 1, {"--cookies-from-browser", "chromium"});
    EXPECT_EQ(runs[1], expected);
}

TEST_F(DownloadJob, AnUnknownBrowserIsRefusedBeforeAnythingRuns) {
    test_support::install_fake_engine(app_dir.path());
    auto unknown = request();
    // yt-dlp itself reads "browser:profile" here, but the job accepts just the plain names it
    // knows, so this is refused although the browser part is a real one.
    unknown.sign_in_browser = "firefox:default-release";
    EXPECT_EQ(download_video(app, state, unknown).error(), make_error(errors::cookies_unavailable));
    // After the link and the quality, before the busy guard and the folder.
    unknown.output_dir = (downloads.path() / "missing").string();
    // Holding the slot here would make any download answer busy_download_running, and the folder
    // above does not exist. Getting cookies_unavailable all the same proves that the browser is
    // checked before both.
    auto reservation = state.reserve_download();
    ASSERT_TRUE(reservation);
    EXPECT_EQ(download_video(app, state, unknown).error(), make_error(errors::cookies_unavailable));
    unknown.quality = 1440;
    EXPECT_EQ(download_video(app, state, unknown).error(), make_error(errors::invalid_quality));
    reservation->release();
    EXPECT_EQ(engine_runs(), 0u);
    // Not even the fetching event was sent, so the page never shows a download that was refused.
    EXPECT_TRUE(app.emitted.empty());
}

TEST_F(DownloadJob, NamesNeverOverwriteAndPercentSignsStayLiteral) {
    test_support::install_fake_engine(app_dir.path());
    // Takes the first name, so the plain request has to move on to " (2)" instead of writing over
    // this file.
    std::ofstream(target()) << "earlier";
    auto titled = request();
    // yt-dlp reads --output as a template, where "%(uploader)s" would be replaced by the channel's
    // name. Each percent sign of a title has to be doubled: "100%" goes in as "100%%" and comes
    // out as "100%".
    titled.title = "100% %(uploader)s";
    ASSERT_TRUE(download_video(app, state, request()));
    ASSERT_TRUE(download_video(app, state, titled));
    const auto runs = test_support::fake_engine_runs(app_dir.path());
    EXPECT_EQ(argument_after(runs[0], "--output"), (downloads.path() / "Fake video [abc123DEF45] (2).%(ext)s").string());
    EXPECT_EQ(argument_after(runs[1], "--output"),
              (downloads.path() / "100%% %%(uploader)s [abc123DEF45].%(ext)s").string());
}

// A failing download removes only what it made: names the user already had stay, even when
// every name is taken, and so do leftovers of an earlier tool run under a free name.
TEST_F(DownloadJob, AFailedDownloadLeavesTheUsersFilesAlone) {
    script_download(json::array({
        {{"write_file", {{"path", "{output:f137.mp4.part}"}, {"content", "v"}}}},
        {{"write_file", {{"path", "{output:mp4}"}, {"content", "half"}}}},
        {{"stderr", "ERROR: unable to download video data: HTTP Error 403: Forbidden\n"}},
        {{"exit", 1}},
    }));
    const std::string base = "Fake video [abc123DEF45]";
    {
        SCOPED_TRACE("every name taken, the last one by the user");
        std::ofstream(downloads.path() / (base + ".mp4")) << "first";
        // The bare name and the numbers 2 to 9999 make 9999 files, and the "-new" one below brings
        // the folder to the 10000 counted at the end. The job gives up after 9999 instead of
        // searching for ever, and its error names the first path.
        for (int n = 2; n <= 9999; ++n) std::ofstream(downloads.path() / (base + " (" + std::to_string(n) + ").mp4"));
        std::ofstream(downloads.path() / (base + "-new.mp4")) << "mine";
        const auto result = download_video(app, state, request());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), make_error(errors::file_exists, (downloads.path() / (base + ".mp4")).string()));
        EXPECT_EQ(engine_runs(), 0u) << "nothing was started";
        std::ifstream mine(downloads.path() / (base + "-new.mp4"));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
        EXPECT_EQ(names_in(downloads.path()).size(), 10000u);
        // The records folder may never have been made, and is_empty throws for a path that does
        // not exist, so existence is asked first.
        EXPECT_FALSE(std::filesystem::exists(unfinished_downloads_folder()) &&
                     !std::filesystem::is_empty(unfinished_downloads_folder()))
            << "no claim stays behind";
        EXPECT_TRUE(state.reserve_download());
    }
    {
        SCOPED_TRACE("a stream an earlier run left under the first free name");
        for (const auto& entry : std::filesystem::directory_iterator(downloads.path())) std::filesystem::remove(entry);
        // The .mp4 name is free, but this file has the form of a stream yt-dlp fetches for that
        // stem. If the job took the stem, its cleanup could not tell this file from its own
        // leftovers, so it has to move on to " (2)".
        std::ofstream(downloads.path() / (base + ".f137.mp4")) << "stream";
        const auto result = download_video(app, state, request());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, "network");
        EXPECT_EQ(names_in(downloads.path()), std::set<std::string>{base + ".f137.mp4"});
        EXPECT_EQ(argument_after(test_support::fake_engine_runs(app_dir.path()).back(), "--output"),
                  (downloads.path() / (base + " (2).%(ext)s")).string());
    }
}

// The sound alone is named like a video, with its own extension, whatever quality comes with it.
TEST_F(DownloadJob, TheSoundAloneIsAnM4aNamedLikeAVideo) {
    const auto sound = downloads.path() / "Fake video [abc123DEF45].m4a";
    const auto second = downloads.path() / "Fake video [abc123DEF45] (2).m4a";
    std::ofstream(sound) << "earlier";
    std::ofstream(target()) << "a video of the same name";
    // The steps follow a sound download: the part file becomes a webm, which is converted to the
    // m4a and removed. The m4a is the one file that may be added to the folder.
    script_download(json::array({
        {{"write_file", {{"path", "{output:webm.part}"}, {"content", "o"}}}},
        {{"stdout", "TOVRA_PROGRESS|100%|1KiB|1KiB|1KiB/s|00:00|none|opus\n"}},
        {{"remove_file", "{output:webm.part}"}},
        {{"write_file", {{"path", "{output:webm}"}, {"content", "o"}}}},
        {{"stdout", "TOVRA_SOUND|opus\n"}},
        {{"remove_file", "{output:webm}"}},
        {{"write_file", {{"path", "{output:m4a}"}, {"content", "a"}}}},
        {{"stdout", "TOVRA_FILE|{output:m4a}\n"}},
    }));
    // Quality 0 is refused for a video, but here it must pass, since the sound alone has no
    // resolution to choose.
    auto audio = request(0);
    audio.audio_only = true;
    const auto result = download_video(app, state, audio);
    ASSERT_TRUE(result) << result.error().code;
    EXPECT_EQ(result->file_path, second.string());
    EXPECT_EQ(stages(), (std::vector<std::string>{"fetching", "downloading_audio", "merging"}));
    // The last message has to name M4A, because this run never produces an MP4.
    EXPECT_EQ(app.emitted.back().message, "تجهيز ملف M4A النهائي");
    const auto runs = test_support::fake_engine_runs(app_dir.path());
    ASSERT_EQ(runs.size(), 1u);
    // In yt-dlp's notation this is the best stream with sound alone or, where a video has none,
    // the best combined one.
    EXPECT_EQ(argument_after(runs[0], "--format"), "ba/b");
    EXPECT_EQ(argument_after(runs[0], "--audio-format"), "m4a");
    EXPECT_EQ(std::count(runs[0].begin(), runs[0].end(), "--recode-video"), 0);
    EXPECT_EQ(argument_after(runs[0], "--output"), (downloads.path() / "Fake video [abc123DEF45] (2).%(ext)s").string());
    EXPECT_EQ(names_in(downloads.path()), (std::set<std::string>{target().filename(), sound.filename(),
                                                                  second.filename()}));
}

// yt-dlp names a single fetched stream "<stem>.<ext>"; a failed conversion leaves it, and it goes,
// while a file of that name that was there before stays.
TEST_F(DownloadJob, AFailedSoundAloneRemovesTheStreamItFetched) {
    const auto users = downloads.path() / "Fake video [abc123DEF45].ogg";
    std::ofstream(users) << "the user's";
    // The m4a is cut short under its final name and the engine then fails, so a file being there
    // is no proof of success: it has to go along with the fetched webm.
    script_download(json::array({
        {{"write_file", {{"path", "{output:webm}"}, {"content", "o"}}}},
        {{"stdout", "TOVRA_SOUND|opus\n"}},
        {{"write_file", {{"path", "{output:m4a}"}, {"content", "half"}}}},
        {{"stderr", "ERROR: Postprocessing: Conversion failed!\n"}},
        {{"exit", 1}},
    }));
    auto audio = request();
    audio.audio_only = true;
    const auto result = download_video(app, state, audio);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "download_failed");
    EXPECT_EQ(names_in(downloads.path()), std::set<std::string>{users.filename()});
}

// A process the engine started that left its group goes on writing into the finished file;
// by the time the download answers it has been stopped, and the file stays as it was.
TEST_F(DownloadJob, NothingTheEngineStartedWritesIntoTheFileAfterTheAnswer) {
    for (const auto& route : test_support::escape_routes) {
        SCOPED_TRACE(route.what);
        // The file of the previous route would push the next download to " (2)", and target()
        // would then be the wrong file to watch. On the first pass there is nothing to remove,
        // which is not an error.
        std::filesystem::remove(target());
        const auto pid_file = app_dir.path() / "escapee.pid";
        script_download(json::array({
            {{"write_file", {{"path", "{output:mp4}"}, {"content", "mp4"}}}},
            test_support::escapee_step(route.how, "{output:mp4}", pid_file.string()),
            {{"stdout", "TOVRA_FILE|{output:mp4}\n"}},
            {{"exit", 0}},
        }));
        const auto result = download_video(app, state, request());
        ASSERT_TRUE(result) << result.error().code;
        const pid_t escapee = test_support::read_pid(pid_file);
        // A pid that could not be read would let the next check pass without a process ever having
        // escaped.
        ASSERT_GT(escapee, 1);
        EXPECT_TRUE(test_support::is_gone(escapee));
        EXPECT_FALSE(test_support::keeps_changing(target()));
    }
}

// Runs the job beside the test. Whoever calls start() has to cancel, or the fake sleeps on for its
// thirty seconds.
class RunningDownload : public DownloadJob {
protected:
    void start(json extra_steps = json::array()) {
        // The order matters: the pid goes into the engine's folder before the part file appears in
        // the downloads, so once the wait below sees that file engine_pid() has a number to read.
        // The sleeper gives the download a second process to stop.
        json steps = json::array({
            {{"write_file", {{"path", "{dir}/download.pid"}, {"content", "{pid}"}}}},
            {{"write_file", {{"path", "{output:f137.mp4.part}"}, {"content", "v"}}}},
            {{"spawn_sleeper", 30}},
            {{"stdout", "TOVRA_PROGRESS|5%|1MiB|20MiB|1MiB/s|00:19|avc1|none\n"}},
        });
        for (const auto& step : extra_steps) steps.push_back(step);
        steps.push_back({{"sleep", 30}});
        script_download(steps);
        job = std::async(std::launch::async, [this] { return download_video(app, state, request()); });
        // Exactly one name means that the part file is there and the engine is inside its script,
        // so a cancel now meets a running process and not one still being started.
        ASSERT_TRUE(eventually([&] { return names_in(downloads.path()).size() == 1; })) << "the child runs";
    }

    // yt-dlp writes the file, starts a process that shares its output and exits 0; when that
    // exit was seen, or nothing when it never came.
    std::optional<std::chrono::steady_clock::time_point> finish_with_a_stray() {
        script_download(json::array({
            {{"write_file", {{"path", "{dir}/download.pid"}, {"content", "{pid}"}}}},
            {{"write_file", {{"path", "{output:mp4}"}, {"content", "mp4"}}}},
            {{"stdout", "TOVRA_FILE|{output:mp4}\n"}},
            {{"spawn_sleeper", 30}},
            {{"exit", 0}},
        }));
        job = std::async(std::launch::async, [this] { return download_video(app, state, request()); });
        std::chrono::steady_clock::time_point ended;
        // The process counts as ended when it has no status any more or is a zombie, "Z", that its
        // parent has not collected yet. The clock is read after the status, so the time kept is
        // never earlier than the real end. Until the pid file is written the pid is 0 and the poll
        // goes on.
        const bool exited = eventually([&] {
            const pid_t pid = engine_pid();
            const auto status = test_support::process_status(pid);
            ended = std::chrono::steady_clock::now();
            return pid > 0 && (!status || status->state == 'Z');
        });
        if (!exited) return std::nullopt;
        return ended;
    }

    // The fake's own process id, which is also its process group's.
    pid_t engine_pid() const {
        std::ifstream file(app_dir.path() / "download.pid");
        // Stays 0 when the file is missing or still empty; callers treat that as no process.
        pid_t pid = 0;
        file >> pid;
        return pid;
    }

    // The future of std::async waits for its task when destroyed. As a member of the derived class
    // it goes before app, state and the folders in the base, so the thread never uses them after
    // they are gone, even when a test stops early.
    std::future<Result<DownloadResult>> job;
};

TEST_F(RunningDownload, RefusesASecondDownloadAndAnUpdate) {
    start();
    // Both refusals come from the one slot the running job holds, yet each has its own error, so
    // the user learns which action was blocked.
    EXPECT_EQ(download_video(app, state, request()).error(), make_error(errors::busy_download_running));
    EXPECT_EQ(update_engine(app, state).error(), make_error(errors::busy_update_during_download));
    ASSERT_TRUE(cancel_download(state));
    EXPECT_EQ(job.get().error(), make_error(errors::cancelled));
}

TEST_F(RunningDownload, CancelStopsTheWholeTreeAndLeavesNoFiles) {
    start();
    const pid_t group = engine_pid();
    // kill() with -1 addresses every process it may reach and with 0 the caller's own group, so
    // the check further down means something only for a real group id above 1.
    ASSERT_GT(group, 1);
    ASSERT_TRUE(cancel_download(state));
    const auto result = job.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), make_error(errors::cancelled));
    EXPECT_TRUE(names_in(downloads.path()).empty());
    // Signal 0 delivers nothing and just asks whether the group still has a process. Killed
    // processes count until they are collected, which can take a moment after the answer, so this
    // is polled.
    EXPECT_TRUE(eventually([&] { return ::kill(-group, 0) != 0; })) << "no process of the download's group survives";
    EXPECT_TRUE(state.reserve_download());
    EXPECT_TRUE(cancel_download(state)) << "nothing to cancel any more";
}

TEST_F(RunningDownload, ItsRecordIsHeldWhileItRunsAndGoneAfter) {
    start();
    EXPECT_EQ(names_in(unfinished_downloads_folder()).size(), 1u);
    // Another instance starting now must not take the running job for a crashed one.
    recover_unfinished_downloads();
    // The part file is what recovery would have removed. That it is still there shows that the
    // record of a live job is passed over.
    EXPECT_EQ(names_in(downloads.path()), std::set<std::string>{"Fake video [abc123DEF45].f137.mp4.part"});
    ASSERT_TRUE(cancel_download(state));
    EXPECT_EQ(job.get().error(), make_error(errors::cancelled));
    EXPECT_TRUE(names_in(unfinished_downloads_folder()).empty());
}

// yt-dlp exits 0 with the file in place while a process it started still holds its output
// open; the cancel lands in between, before the job has seen the end.
TEST_F(RunningDownload, FinishedFileWinsOverALateCancel) {
    ASSERT_TRUE(finish_with_a_stray());
    // The cancel itself succeeds; it is the job that finds a clean exit with the file in place and
    // answers with the file instead of deleting it.
    ASSERT_TRUE(cancel_download(state));
    const auto result = job.get();
    ASSERT_TRUE(result) << result.error().code;
    EXPECT_EQ(result->file_path, target().string());
    EXPECT_EQ(names_in(downloads.path()), std::set<std::string>{target().filename()});
}

// yt-dlp exits 0 with the file written, but a process it started keeps its output open: the
// answer comes a short grace after yt-dlp's end, not when the stray ends, and nothing of the
// download's processes is left.
TEST_F(RunningDownload, AStrayHoldingTheOutputDoesNotHoldUpTheAnswer) {
    const auto ended = finish_with_a_stray();
    ASSERT_TRUE(ended);
    const pid_t group = engine_pid();
    // The three seconds run from the engine's end, not from this line: if that was 0.4 seconds
    // ago, 2.6 are left. The stray sleeps for thirty, so a job that waited for its output to close
    // would miss the limit by far.
    ASSERT_EQ(job.wait_for(std::chrono::seconds(3) - (std::chrono::steady_clock::now() - *ended)),
              std::future_status::ready);
    const auto result = job.get();
    ASSERT_TRUE(result) << result.error().code;
    EXPECT_EQ(result->file_path, target().string());
    EXPECT_TRUE(test_support::living_members_of_group(group).empty()) << "the stray is gone";
    EXPECT_TRUE(state.reserve_download()) << "the next download may start";
}

TEST_F(DownloadJob, StaleCancelDoesNotCancelTheNextDownload) {
    {
        // A cancel that meets the natural end of the previous download.
        auto previous = state.reserve_download();
        ASSERT_TRUE(previous);
        ASSERT_TRUE(previous->record_child(ActiveDownload{downloads.path(), "gone", 0x7ffffff0}));
        // The cancel is given to a reservation that ends with this block. It has to end with it
        // too: a cancel kept in the shared state would stop the download below at once.
        ASSERT_TRUE(cancel_download(state));
    }
    test_support::install_fake_engine(app_dir.path());
    EXPECT_TRUE(download_video(app, state, request()));
}

TEST_F(DownloadJob, AnswersOnlyWithAFileInTheChosenFolder) {
    TempDir elsewhere;
    // It has the very name the job expects, so comparing file names would not tell it from the
    // real result; the folder has to be compared.
    const auto outside = elsewhere.path() / "Fake video [abc123DEF45].mp4";
    std::ofstream(outside) << "not ours";
    std::filesystem::create_symlink(outside, downloads.path() / "link.mp4");
    struct Case {
        const char* name;
        std::string reported;
        bool target_written;
    };
    // The link lies in the chosen folder and the dot-dot path begins with that folder's text, so
    // the path must be resolved before it is compared. With the target written the job falls back
    // to it; without it the download has failed, although the reported file exists.
    const Case cases[] = {
        {"outside", outside.string(), true},
        {"outside through a link", (downloads.path() / "link.mp4").string(), true},
        {"outside by dot-dot", (downloads.path() / ".." / elsewhere.path().filename() / outside.filename()).string(),
         true},
        {"outside, no target", outside.string(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json steps = json::array({{{"stdout", "TOVRA_FILE|" + c.reported + "\n"}}});
        if (c.target_written) steps.push_back({{"write_file", {{"path", "{output:mp4}"}, {"content", "x"}}}});
        script_download(steps);
        const auto result = download_video(app, state, request());
        if (c.target_written) {
            ASSERT_TRUE(result) << result.error().code;
            EXPECT_EQ(result->file_path, target().string());
            // Frees the name, so the next case gets the same stem and can be compared with
            // target() again.
            std::filesystem::remove(target());
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, "merge_failed");
        }
    }
    // The last case failed and cleaned up after itself; a reported path outside the folder must
    // not lead that cleanup to someone else's file.
    EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST_F(DownloadJob, ARelativeFolderGivesAnAbsolutePath) {
    test_support::install_fake_engine(app_dir.path());
    auto relative = request();
    // The path is relative to the test's working directory, so the answer and --output can match
    // the absolute ones only if the job resolves it before use.
    relative.output_dir = std::filesystem::relative(downloads.path()).string();
    ASSERT_FALSE(std::filesystem::path(relative.output_dir).is_absolute());
    const auto result = download_video(app, state, relative);
    ASSERT_TRUE(result) << result.error().code;
    EXPECT_EQ(result->file_path, target().string());
    EXPECT_EQ(argument_after(test_support::fake_engine_runs(app_dir.path()).front(), "--output"), output_arg());
}

TEST_F(DownloadJob, ACleanupThatCannotListTheFolderSaysSoInTheDetails) {
    struct Case {
        const char* name;
        json ending;
        AppError expected;
    };
    // The folder is gone when the cleanup tries to list it, hence ENOENT. The note follows the
    // engine's own output in the details, and the error itself stays the one the download failed
    // with.
    const std::string note = "Temporary files may remain: the folder could not be listed (" +
                             platform::os_error_text(ENOENT) + ").";
    const Case cases[] = {
        {"yt-dlp failed", {{"exit", 1}}, make_error(errors::restricted_private, "ERROR: Private video\n" + note)},
        {"nothing merged", {{"exit", 0}}, make_error(errors::merge_failed, "ERROR: Private video\n" + note)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine of the previous case deleted the folder, and without it this download would
        // be refused before the engine even starts.
        std::filesystem::create_directories(downloads.path());
        script_download(json::array({
            {{"write_file", {{"path", "{output:f137.mp4.part}"}, {"content", "v"}}}},
            {{"stderr", "ERROR: Private video"}},
            {{"remove_tree", downloads.path().string()}},
            c.ending,
        }));
        EXPECT_EQ(download_video(app, state, request()).error(), c.expected);
    }
}

}  // namespace
}  // namespace tovra
