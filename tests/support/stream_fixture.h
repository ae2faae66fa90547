#pragma once

// Real-tool fixture: a short DASH test video generated once into the build tree, a local HTTP
// server for it (optionally throttled or failing), and an application folder in which
// "yt-dlp" is the real /usr/bin/yt-dlp behind a wrapper that swaps the YouTube link for the
// local address. See tests/stream/README.md for what the real tools print.
//
//   auto server = StreamServer::start({.rate = 100'000});
//   install_stream_engine(dir.path(), server.page_url());
//   ... run the engine with TestApp{dir.path()} or a copied host executable in dir ...
//   auto media = probe_media(file);  // video height, audio present

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_descriptor.h"

extern char** environ;

#if !defined(TOVRA_TEST_STREAM_DIR) && !defined(TOVRA_TEST_TOOLS_DIR)
#error "stream_fixture.h needs TOVRA_TEST_STREAM_DIR (tests/stream) or TOVRA_TEST_TOOLS_DIR (tests/tools)"
#endif
#ifndef TOVRA_BINARY_DIR
#error "stream_fixture.h needs TOVRA_BINARY_DIR"
#endif

namespace tovra::test_support {

// What the generated media offers (kept in step with tests/stream/make-media.sh).
namespace stream_media {
inline constexpr const char* page_id = "aBc-12_xYz9";                       // id yt-dlp reports for the page
inline constexpr const char* page_title = "Test pattern: bars / tone? اختبار";  // its title
inline constexpr const char* page_uploader = "Test Channel";                // "uploader"; there is no "channel"
inline constexpr const char* page_thumbnail = "https://i.ytimg.com/vi/aBc-12_xYz9/hqdefault.jpg";
inline constexpr const char* manifest_id = "manifest";  // id (and title) yt-dlp reports for the bare manifest
inline constexpr double duration_seconds = 8.0;          // reported for the page only
inline constexpr int heights[] = {360, 480, 720};
}  // namespace stream_media

inline std::filesystem::path stream_scripts_dir() {
#ifdef TOVRA_TEST_STREAM_DIR
    return std::filesystem::path(TOVRA_TEST_STREAM_DIR);
#else
    return std::filesystem::path(TOVRA_TEST_TOOLS_DIR).parent_path() / "stream";
#endif
}

namespace stream_detail {

inline std::system_error os_error(const char* what) { return {errno, std::generic_category(), what}; }

using platform::Fd;
using platform::Pipe;

inline Pipe make_pipe() {
    // Close-on-exec so that children spawned concurrently by other code never hold our write
    // end open (the read below relies on end of file when the server dies early).
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw os_error("pipe2");
    return {Fd(fds[0]), Fd(fds[1])};
}

// Starts argv[0] (looked up in PATH) with stdin from /dev/null, stdout into `stdout_fd` when
// given, stderr inherited.
inline pid_t spawn(const std::vector<std::string>& args, int stdout_fd = -1) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (int rc = posix_spawn_file_actions_init(&actions)) throw std::system_error(rc, std::generic_category());
    struct Guard {
        posix_spawn_file_actions_t* a;
        ~Guard() { posix_spawn_file_actions_destroy(a); }
    } guard{&actions};
    int rc = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0 && stdout_fd >= 0) rc = posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "posix_spawn_file_actions");

    pid_t pid = -1;
    rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "posix_spawnp " + args[0]);
    return pid;
}

// Waits for `pid`; the exit status, or 128 + signal number.
inline int wait_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw os_error("waitpid");
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

inline std::string read_all(int fd) {
    std::string out;
    std::array<char, 4096> buffer;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer.data(), static_cast<size_t>(n));
    }
    return out;
}

struct Run {
    int exit_status;
    std::string stdout_text;
};

inline Run run_capture(const std::vector<std::string>& args) {
    Pipe out = make_pipe();
    pid_t pid = spawn(args, out.write_end.get());
    out.write_end.reset();
    std::string text = read_all(out.read_end.get());
    return {wait_exit(pid), std::move(text)};
}

inline std::string python() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

}  // namespace stream_detail

// The version a yt-dlp program prints, e.g. "2023.03.04": release dates, so they order as text.
inline std::string engine_version(const std::string& program) {
    const auto run = stream_detail::run_capture({program, "--version"});
    if (run.exit_status != 0) throw std::runtime_error(program + " --version failed");
    return run.stdout_text.substr(0, run.stdout_text.find_first_of("\r\n"));
}

// The folder with the generated media. The first call in a process runs make-media.sh, which
// returns at once when an earlier run (of any process) completed the set; throws on failure.
inline const std::filesystem::path& stream_media_dir() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path d = std::filesystem::path(TOVRA_BINARY_DIR) / "test-media" / "stream";
        std::filesystem::create_directories(d);
        const auto status = stream_detail::wait_exit(
            stream_detail::spawn({"sh", (stream_scripts_dir() / "make-media.sh").string(), d.string()}));
        if (status != 0) throw std::runtime_error("make-media.sh failed with status " + std::to_string(status));
        return d;
    }();
    return dir;
}

struct StreamServerOptions {
    std::uint64_t rate = 0;               // bytes per second per response body; 0 = full speed
    std::vector<std::string> fail_paths;  // shell patterns on the request path, e.g. "/audio.m4a", "/video-*"
    std::string fail_mode = "404";        // "404", "403", "429", "500", or "drop" (connection closed unanswered)
    int lifetime_seconds = 600;           // the server exits by itself after this
    std::filesystem::path log_file;       // when set, one line per request is appended here
    std::string required_cookie;          // "NAME=VALUE": every request without that cookie gets 403
    std::filesystem::path root;           // the folder served; empty: the generated media folder
};

// serve.py on 127.0.0.1 for the media folder. Stopped (SIGTERM, then SIGKILL) by stop() or the
// destructor; it also exits by itself when this process goes away or its lifetime ends.
class StreamServer {
public:
    static StreamServer start(StreamServerOptions options = {}) { return StreamServer(std::move(options)); }

    explicit StreamServer(StreamServerOptions options = {}) {
        std::vector<std::string> args{stream_detail::python(),
                                      (stream_scripts_dir() / "serve.py").string(),
                                      (options.root.empty() ? stream_media_dir() : options.root).string(),
                                      "--lifetime",
                                      std::to_string(options.lifetime_seconds),
                                      "--parent-pid",
                                      std::to_string(::getpid())};
        if (options.rate > 0) args.insert(args.end(), {"--rate", std::to_string(options.rate)});
        for (const auto& pattern : options.fail_paths) args.insert(args.end(), {"--fail-path", pattern});
        args.insert(args.end(), {"--fail-mode", options.fail_mode});
        if (!options.log_file.empty()) args.insert(args.end(), {"--log", options.log_file.string()});
        if (!options.required_cookie.empty()) args.insert(args.end(), {"--require-cookie", options.required_cookie});

        stream_detail::Pipe out = stream_detail::make_pipe();
        pid_ = stream_detail::spawn(args, out.write_end.get());
        out.write_end.reset();

        // A bound on a wedged start, not a measurement: python normally answers within a second.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string line;
        while (line.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{out.read_end.get(), POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char buffer[64];
            ssize_t n = ::read(out.read_end.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            line.append(buffer, static_cast<size_t>(n));
        }
        int port = 0;
        try {
            port = std::stoi(line);
        } catch (const std::exception&) {
            port = 0;
        }
        if (port <= 0 || port > 65535) {
            stop();
            throw std::runtime_error("serve.py did not report a port (got \"" + line + "\")");
        }
        port_ = static_cast<std::uint16_t>(port);
    }

    StreamServer(StreamServer&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), port_(std::exchange(other.port_, 0)) {}
    StreamServer& operator=(StreamServer&& other) noexcept {
        if (this != &other) {
            stop();
            pid_ = std::exchange(other.pid_, -1);
            port_ = std::exchange(other.port_, 0);
        }
        return *this;
    }
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;
    ~StreamServer() { stop(); }

    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The bare manifest: yt-dlp reports id and title "manifest", no duration, thumbnail or uploader.
    std::string manifest_url() const { return base_url() + "/manifest.mpd"; }
    // A watch page whose JSON-LD gives the stream_media page_* metadata and points at the manifest.
    std::string page_url() const { return base_url() + "/" + stream_media::page_id + ".html"; }
    // Any file of the media folder, e.g. "/audio.m4a".
    std::string url(const std::string& path) const { return base_url() + path; }

    // Idempotent; never throws.
    void stop() noexcept {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200; ++i) {  // up to about 10 s for a clean exit
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_ || (done < 0 && errno != EINTR)) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

enum class StreamFfmpeg {
    real,     // /usr/bin/ffmpeg: merging works
    failing,  // yt-dlp believes FFmpeg works, the merge itself fails ("ERROR: Postprocessing: Conversion failed!")
    missing,  // no ffmpeg: yt-dlp warns, skips the merge, exits 0 and reports a final path that does not exist
    stalling,  // each real job does its work, then holds on for two minutes: a conversion caught under way
};

// Makes `folder` an application folder for the real engine: "yt-dlp" (the wrapper), "ffmpeg"
// and "ffprobe", and "stream-url" naming where the YouTube link is sent instead.
inline void install_stream_engine(const std::filesystem::path& folder, const std::string& stream_url,
                                  StreamFfmpeg ffmpeg = StreamFfmpeg::real) {
    namespace fs = std::filesystem;
    const auto copy_executable = [&](const fs::path& from, const std::string& name) {
        fs::copy_file(from, folder / name, fs::copy_options::overwrite_existing);
        fs::permissions(folder / name, fs::perms::owner_all, fs::perm_options::add);
    };
    const auto link = [&](const fs::path& target, const std::string& name) {
        std::error_code ignored;
        fs::remove(folder / name, ignored);
        fs::create_symlink(target, folder / name);
    };
    copy_executable(stream_scripts_dir() / "yt-dlp-wrapper", "yt-dlp");
    std::error_code ignored;
    fs::remove(folder / "ffmpeg", ignored);
    if (ffmpeg == StreamFfmpeg::real) link("/usr/bin/ffmpeg", "ffmpeg");
    if (ffmpeg == StreamFfmpeg::failing) copy_executable(stream_scripts_dir() / "ffmpeg-failing", "ffmpeg");
    if (ffmpeg == StreamFfmpeg::stalling) copy_executable(stream_scripts_dir() / "ffmpeg-stalling", "ffmpeg");
    link("/usr/bin/ffprobe", "ffprobe");
    std::ofstream(folder / "stream-url") << stream_url << '\n';
}

struct MediaProbe {
    std::optional<int> video_height;  // height of the first video stream
    bool has_audio = false;
    std::string format_name;  // ffprobe's, "mov,mp4,m4a,3gp,3g2,mj2" for MP4
};

// What ffprobe sees in `file`; throws when ffprobe cannot read it.
inline MediaProbe probe_media(const std::filesystem::path& file) {
    const auto streams = stream_detail::run_capture({"ffprobe", "-v", "error", "-show_entries",
                                                     "stream=codec_type,height", "-of", "csv=p=0",
                                                     file.string()});
    if (streams.exit_status != 0) throw std::runtime_error("ffprobe cannot read " + file.string());
    MediaProbe probe;
    size_t start = 0;
    while (start < streams.stdout_text.size()) {
        size_t end = streams.stdout_text.find('\n', start);
        if (end == std::string::npos) end = streams.stdout_text.size();
        std::string line = streams.stdout_text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("video,", 0) == 0 && !probe.video_height) probe.video_height = std::stoi(line.substr(6));
        if (line.rfind("audio", 0) == 0) probe.has_audio = true;
    }
    const auto format = stream_detail::run_capture(
        {"ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of", "default=nw=1:nk=1", file.string()});
    probe.format_name = format.stdout_text.substr(0, format.stdout_text.find('\n'));
    return probe;
}

}  // namespace tovra::test_support
