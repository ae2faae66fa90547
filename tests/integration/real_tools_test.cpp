// The real yt-dlp and FFmpeg behind a copy of the headless host, on a local DASH stream that
// stands in for YouTube: the wrapper beside the host swaps the YouTube link for the stream.
// Every case runs against Debian 12's yt-dlp and against the current one users update to.

#include <dirent.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <set>

#include <tuple>

#include <gtest/gtest.h>

#include "core/error_catalogue.h"
#include "../support/fake_engine.h"
#include "../support/headless_process.h"
#include "../support/real_engines.h"
#include "../support/stream_fixture.h"

namespace tovra {
namespace {

using nlohmann::json;
using test_support::HeadlessProcess;
using test_support::StreamFfmpeg;
using test_support::StreamServer;
using test_support::StreamServerOptions;
using test_support::TempDir;

// Puts the host through whole requests and checks its answers, the order of the stages it reports,
// the files it leaves and the media in them. A test calls start(), which brings up the stream
// server, fills app_dir and launches the host, and then sends JSON requests marked with an id.
// request_download() only sends, so a test can read events or send a cancel before it waits for
// the answer to "download". Progress lines gather in host->seen, which stages() boils down to an
// order of stages. Tests end each host with finish() and expect 0.
const std::string watch_link = std::string("https://www.youtube.com/watch?v=") + test_support::stream_media::page_id;

// Lists one level only, folders as well as files. A set makes the comparison independent of the
// order in which the directory is read, which is unspecified.
std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// Processes whose command line mentions the text: a download's yt-dlp and FFmpeg name its folder.
std::vector<std::string> processes_mentioning(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        // /proc also holds entries such as "self" and "meminfo"; only names made wholly of digits
        // are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end between the listing and this read. The text is then empty and matches
        // nothing, so the race does no harm.
        std::ifstream file(entry.path() / "cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The kernel separates the arguments with NUL bytes. They stay in the string and the
        // search runs past them, but the text has to lie within a single argument to be found.
        if (cmdline.find(text) != std::string::npos) found.push_back(pid + ": " + cmdline);
    }
    return found;
}

// A file system of its own, mounted for the test and gone with it: only root may mount one.
class SmallDisk {
public:
    explicit SmallDisk(std::uint64_t bytes) {
        const std::string size = "size=" + std::to_string(bytes);
        mounted_ = ::mount("tovra-test", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0;
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return dir_.path(); }

    std::uint64_t available() const {
        struct statvfs info {};
        return ::statvfs(dir_.path().c_str(), &info) == 0 ? std::uint64_t{info.f_bavail} * info.f_frsize : 0;
    }

    // Writes one file until the disk refuses more, as another program filling it would.
    void fill() const {
        std::ofstream filler(dir_.path() / "filler", std::ios::binary);
        const std::string block(1 << 16, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }

private:
    TempDir dir_;
    bool mounted_ = false;
};

using test_support::Engine;
using test_support::engines;

// GoogleTest builds a new fixture for each test and engine, so folders are not shared between
// them. Members are destroyed in reverse order: the host goes first, then the server it downloads
// from, and the folders last. Keep that order when adding members.
class RealTools : public ::testing::TestWithParam<Engine> {
protected:
    // A fatal failure here keeps the test body from running, so no case reaches start() with a
    // program that cannot be executed.
    void SetUp() override {
        // A missing engine must not pass as a skipped suite: the current one is what users run.
        ASSERT_EQ(::access(GetParam().program, X_OK), 0)
            << GetParam().program << " is missing; run `make current-engine` to fetch the " << GetParam().name
            << " yt-dlp";
    }

    // The order matters: the server must be up before its page address can be written into the
    // wrapper, and the wrapper must be in place before the host starts. A second call in the same
    // test replaces server and host, so finish the old host first.
    void start(StreamServerOptions options = {}, StreamFfmpeg ffmpeg = StreamFfmpeg::real) {
        server.emplace(std::move(options));
        executable = test_support::install_headless(app_dir.path());
        test_support::install_stream_engine(app_dir.path(), server->page_url(), ffmpeg);
        // The wrapper runs the yt-dlp this variable names; the host passes it on unchanged.
        host.emplace(executable, std::vector<std::string>{std::string("TOVRA_REAL_YTDLP=") + GetParam().program});
    }

    // Sends the request and returns at once; the caller collects the outcome with
    // answer("download"). Without a folder the file goes to downloads.
    void request_download(int quality, const std::string& title = test_support::stream_media::page_title,
                          std::optional<std::filesystem::path> folder = std::nullopt) {
        host->send(json{{"id", "download"},
                        {"cmd", "download_video"},
                        {"args",
                         {{"request",
                           {{"url", watch_link}, {"title", title},
                            {"videoId", test_support::stream_media::page_id}, {"quality", quality},
                            {"outputDir", folder.value_or(downloads.path()).string()},
                            {"estimatedBytes", 1416457}}}}}});
    }

    // Drops repeats only when they follow each other: fetching, downloading_video,
    // downloading_video, merging gives three entries. A stage that came back after another would
    // be listed twice, so a wrong order still shows. Each line in seen must carry a payload with a
    // stage.
    std::vector<std::string> stages() const {
        std::vector<std::string> order;
        for (const auto& line : host->seen) {
            const std::string stage = line["payload"]["stage"];
            if (order.empty() || order.back() != stage) order.push_back(stage);
        }
        return order;
    }

    TempDir app_dir;
    TempDir downloads;
    std::filesystem::path executable;
    std::optional<StreamServer> server;
    std::optional<HeadlessProcess> host;
};

// The wrapper falls back on Debian 12's yt-dlp; the current engine's cases must really run it.
TEST_P(RealTools, RunsTheEngineItIsGiven) {
    // Asking the program directly gives the expected version, so the test needs no change when the
    // current engine is updated.
    const auto direct = test_support::stream_detail::run_capture({GetParam().program, "--version"});
    ASSERT_EQ(direct.exit_status, 0);
    start();
    host->send(json{{"id", 1}, {"cmd", "get_app_status"}, {"args", json::object()}});
    // Compares the first line only: "2024.01.01\n" is cut to "2024.01.01". Without a line feed
    // find() gives npos and the whole text is taken.
    EXPECT_EQ(host->answer(1)["ok"]["engineVersion"], direct.stdout_text.substr(0, direct.stdout_text.find('\n')));
    EXPECT_EQ(host->finish(), 0);
}

TEST_P(RealTools, VideoInfoFromTheRealEngine) {
    start();
    host->send(json{{"id", 1}, {"cmd", "get_video_info"}, {"args", {{"url", watch_link}}}});
    const auto info = host->answer(1)["ok"];
    ASSERT_TRUE(info.is_object()) << host->answer(1).dump();
    EXPECT_EQ(info["id"], test_support::stream_media::page_id);
    EXPECT_EQ(info["title"], test_support::stream_media::page_title);
    EXPECT_EQ(info["channel"], test_support::stream_media::page_uploader);
    // Debian 12's yt-dlp writes the length as 8.0, the current one as 8: either is a number of seconds.
    EXPECT_EQ(info["duration"], test_support::stream_media::duration_seconds);
    EXPECT_EQ(info["thumbnail"], test_support::stream_media::page_thumbnail);
    EXPECT_GT(info["filesizeApprox"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(info["webpageUrl"], watch_link);
    // Each choice's size is that of its streams' files: the picture up to it, and the sound.
    const auto size = [](const char* name) { return std::filesystem::file_size(test_support::stream_media_dir() / name); };
    const auto sound = size("audio.m4a");
    json expected = json::array();
    for (const auto& [quality, file, id] : {std::tuple{360, "video-360.mp4", "134"}, std::tuple{480, "video-480.mp4", "135"},
                                            std::tuple{720, "video-720.mp4", "136"}}) {
        expected.push_back({{"quality", quality}, {"audioOnly", false}, {"estimatedBytes", size(file) + sound},
                            {"formatIds", json::array({id, "140"})}, {"upscaled", false}});
    }
    expected.push_back({{"quality", nullptr}, {"audioOnly", true}, {"estimatedBytes", sound}, {"formatIds", json::array({"140"})},
                        {"upscaled", false}});
    EXPECT_EQ(json(info["choices"]), expected);
    EXPECT_EQ(host->finish(), 0);
}

TEST_P(RealTools, DownloadsAndMergesAtEachHeight) {
    start();
    // yt-dlp expands "%(...)s" in its output template; a title must still name the file literally.
    const std::pair<int, std::string> downloads_to_make[] = {{360, test_support::stream_media::page_title},
                                                             {720, "100% %(id)s"}};
    for (const auto& [quality, title] : downloads_to_make) {
        SCOPED_TRACE(quality);
        // Both downloads use one host, so the first one's events must go or stages() would report
        // them again for the second.
        host->seen.clear();
        request_download(quality, title);
        const auto answer = host->answer("download");
        ASSERT_TRUE(answer.contains("ok")) << answer.dump();
        const std::filesystem::path file = answer["ok"]["filePath"].get<std::string>();
        EXPECT_EQ(file.parent_path(), downloads.path());
        // Video and audio are separate streams, fetched in this order and merged afterwards; the
        // height and the sound checked below show that both reached the file.
        EXPECT_EQ(stages(), (std::vector<std::string>{"fetching", "downloading_video", "downloading_audio", "merging"}));
        const auto media = test_support::probe_media(file);
        EXPECT_EQ(media.video_height, quality);
        EXPECT_TRUE(media.has_audio);
    }
    // Comparing the whole set also shows that no partial stream or other leftover stays beside the
    // two finished files.
    EXPECT_EQ(names_in(downloads.path()),
              (std::set<std::string>{"Test pattern bars tone اختبار [aBc-12_xYz9].mp4",
                                     "100% %(id)s [aBc-12_xYz9].mp4"}));
    EXPECT_EQ(host->finish(), 0);
}

// yt-dlp must not rewrite the folder part of the path: Windows-safe or shortened, it would be
// another folder, created beside or above the chosen one.
TEST_P(RealTools, FilesLandInTheChosenFolderWhateverItsName) {
    start();
    const std::string id_part = std::string(" [") + test_support::stream_media::page_id + "]";
    const std::string clean_title = "Test pattern bars tone اختبار";
    // As long as a title can be with its id still whole in the name.
    const std::string long_title(126, 't');
    const std::string long_title_folder = "a folder for a long title";
    // Two parts of 100 characters, because a single name on Linux is usually limited to 255 bytes.
    // Together with the slash they make 201.
    const std::string long_folder = std::string(100, 'L') + "/" + std::string(100, 'M');
    const std::pair<std::string, std::string> cases[] = {
        {"a:b", test_support::stream_media::page_title},
        {"a?b", test_support::stream_media::page_title},
        {"trailing.", test_support::stream_media::page_title},
        {"trailing ", test_support::stream_media::page_title},
        {long_folder, test_support::stream_media::page_title},
        {long_title_folder, long_title},
    };
    // Guards the cases themselves: they prove nothing about shortening unless the paths are really
    // long. The folder alone has 201 characters. The long title with its id has 126 + 14 = 140,
    // and with its folder of 25 and two slashes 167, so the temporary folder's path must add at
    // least 14.
    ASSERT_GT((downloads.path() / long_folder).string().size(), 180u);
    ASSERT_GT((downloads.path() / long_title_folder / (long_title + id_part)).string().size(), 180u);
    std::set<std::string> made;
    for (const auto& [name, title] : cases) {
        SCOPED_TRACE(name);
        const auto folder = downloads.path() / name;
        std::filesystem::create_directories(folder);
        // Only the top folder can appear in downloads: for the nested name this keeps the 100 L's,
        // and for a name without a slash find() gives npos and the whole name stays.
        made.insert(name.substr(0, name.find('/')));
        request_download(360, title, folder);
        const auto answer = host->answer("download");
        ASSERT_TRUE(answer.contains("ok")) << answer.dump();
        const std::filesystem::path file = answer["ok"]["filePath"].get<std::string>();
        // The long title must come through uncut, while the page title is expected in its cleaned
        // form. The folder part is compared exactly as the test created it.
        EXPECT_EQ(file, folder / ((title == long_title ? long_title : clean_title) + id_part + ".mp4"));
        EXPECT_EQ(names_in(folder), std::set<std::string>{file.filename()});
        EXPECT_EQ(test_support::probe_media(file).video_height, 360);
    }
    // A rewritten "a:b" or "trailing." would show up here as an additional entry.
    EXPECT_EQ(names_in(downloads.path()), made) << "no folder of yt-dlp's own making";
    EXPECT_EQ(host->finish(), 0);
}

TEST_P(RealTools, CancelMidDownloadLeavesNothingRunningOrBehind) {
    StreamServerOptions throttled;
    // Slows the stream so that the download is still under way when the cancel arrives.
    throttled.rate = 100000;
    start(throttled);
    request_download(720);
    // Reads line by line until the video is being fetched. A line that is no event means the
    // download has already been answered, and the assertion ends the test instead of waiting for a
    // stage that will not come.
    for (;;) {
        const auto line = host->read();
        ASSERT_TRUE(line.contains("event")) << line.dump();
        if (line["payload"]["stage"] == "downloading_video") break;
    }
    host->send(json{{"id", "cancel"}, {"cmd", "cancel_download"}, {"args", json::object()}});
    EXPECT_EQ(host->answer("cancel")["ok"], nullptr);
    // The cancelled download still gets an answer of its own, under its own id, besides the answer
    // to the cancel request.
    EXPECT_EQ(host->answer("download")["error"]["code"], "cancelled");
    EXPECT_TRUE(names_in(downloads.path()).empty()) << *names_in(downloads.path()).begin();
    // Looked up while the host is still running, so the children must be gone by the time the
    // download is answered, not merely when the host exits.
    EXPECT_TRUE(processes_mentioning(downloads.path().string()).empty());
    EXPECT_EQ(host->finish(), 0);
}

TEST_P(RealTools, FailuresAreClassifiedAndLeaveNothingBehind) {
    struct Case {
        const char* name;
        StreamServerOptions server;
        StreamFfmpeg ffmpeg;
        const char* code;
    };
    StreamServerOptions audio_missing;
    audio_missing.fail_paths = {"/audio.m4a"};
    // Without FFmpeg yt-dlp skips the merge, and then stops where it would write the title and
    // the cover into the file: "ffmpeg not found". Debian 13's release
    // instead takes FFmpeg for present because --ffmpeg-location names a folder, runs its merger
    // and stops in it with "ERROR: 'NoneType' object has no attribute 'lower'": a failed run
    // whose text names no known cause, which is a download failure, not a missing final file.
    const bool merger_crashes = test_support::engine_version(GetParam().program) == "2025.04.30";
    const Case cases[] = {
        {"audio stream missing", audio_missing, StreamFfmpeg::real, "network"},
        {"merge fails", {}, StreamFfmpeg::failing, "download_failed"},
        {"no ffmpeg", {}, StreamFfmpeg::missing, merger_crashes ? "download_failed" : "ffmpeg_failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.server, c.ffmpeg);
        request_download(480);
        const auto error = host->answer("download")["error"];
        EXPECT_EQ(error["code"], c.code) << error.dump();
        EXPECT_TRUE(error["details"].is_string());
        EXPECT_TRUE(names_in(downloads.path()).empty()) << *names_in(downloads.path()).begin();
        EXPECT_EQ(host->finish(), 0);
    }
}

// A disk too small from the start is refused before the engine runs; one that fills while yt-dlp
// writes the picture fails the download with yt-dlp's "[Errno 28] No space left on device",
// which is the same not-enough-space error, and its partial files go.
TEST_P(RealTools, AFullDiskIsNotEnoughSpace) {
    {
        SCOPED_TRACE("a few MiB to begin with");
        SmallDisk disk(4 << 20);
        if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
        start();
        request_download(360, test_support::stream_media::page_title, disk.path());
        const auto error = host->answer("download")["error"];
        EXPECT_EQ(error["code"], "no_space") << error.dump();
        EXPECT_EQ(error["message"], errors::no_space.message);
        const std::string details = error["details"];
        EXPECT_TRUE(details.starts_with("المتاح: " + std::to_string(disk.available()) + " بايت")) << details;
        EXPECT_TRUE(names_in(disk.path()).empty());
        EXPECT_EQ(host->finish(), 0);
    }
    {
        SCOPED_TRACE("full in the middle of the download");
        // Room for the check before the download (200 MiB and half as much again as the
        // estimate), then filled once the picture is on its way.
        SmallDisk disk(210 << 20);
        StreamServerOptions throttled;
        throttled.rate = 100000;
        start(throttled);
        request_download(720, test_support::stream_media::page_title, disk.path());
        for (;;) {
            const auto line = host->read();
            ASSERT_TRUE(line.contains("event")) << line.dump();
            if (line["payload"]["stage"] == "downloading_video") break;
        }
        disk.fill();
        const auto error = host->answer("download")["error"];
        EXPECT_EQ(error["code"], "no_space") << error.dump();
        EXPECT_EQ(error["message"], errors::no_space.message);
        EXPECT_NE(error["details"].get<std::string>().find("No space left on device"), std::string::npos)
            << error["details"];
        EXPECT_EQ(names_in(disk.path()), std::set<std::string>{"filler"});
        EXPECT_EQ(host->finish(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RealTools, ::testing::ValuesIn(engines), test_support::engine_name);

}  // namespace
}  // namespace tovra
