#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/os_error.h"

extern char** environ;

namespace tovra::platform {
namespace {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    void reset() {
        // Retrying close on EINTR could close a descriptor another thread just received.
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read_end;
    Fd write_end;
};

// Keeps a descriptor above 0-2: the child's dup2 onto a standard stream must make a fresh,
// inheritable copy, and dup2 onto the same number would leave close-on-exec set.
Expected<Fd, int> above_standard_streams(Fd fd) {
    if (fd.get() > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return fail(errno);
    return Fd(moved);
}

// Close-on-exec from the start: other threads may spawn children at any moment.
Expected<Pipe, int> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(errno);
    auto read_end = above_standard_streams(Fd(ends[0]));
    auto write_end = above_standard_streams(Fd(ends[1]));
    if (!read_end) return fail(read_end.error());
    if (!write_end) return fail(write_end.error());
    return Pipe{std::move(*read_end), std::move(*write_end)};
}

// One output pipe of the child, cut into lines as it arrives.
struct OutputStream {
    Fd fd;
    bool is_stderr = false;
    std::string pending;  // bytes after the last line feed seen
};

ChildEvent make_piece(const OutputStream& stream, std::string bytes) {
    if (stream.is_stderr) return StderrPiece{std::move(bytes)};
    return StdoutPiece{std::move(bytes)};
}

class PosixChild final : public ChildProcess {
public:
    PosixChild(pid_t pid, Fd stdout_fd, Fd stderr_fd) : pid_(pid) {
        streams_[0].fd = std::move(stdout_fd);
        streams_[1].fd = std::move(stderr_fd);
        streams_[1].is_stderr = true;
    }

    ~PosixChild() override {
        // Closing first lets a child that is still writing see a broken pipe instead of
        // blocking on a full one.
        for (auto& stream : streams_) stream.fd.reset();
        if (reaped_) return;
        int status = 0;
        pid_t done;
        do {
            done = ::waitpid(pid_, &status, WNOHANG);
        } while (done < 0 && errno == EINTR);
        if (done != 0) return;
        // The child lives on by itself; someone must still collect it so no zombie remains.
        try {
            std::thread([pid = pid_] {
                int ignored = 0;
                while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (const std::system_error&) {
            // Without a thread the zombie stays until the application exits; nothing better is possible.
        }
    }

    std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }

    std::optional<ChildEvent> next_event() override {
        while (ready_.empty()) {
            if (ended_) return std::nullopt;
            if (!streams_[0].fd.is_open() && !streams_[1].fd.is_open()) {
                reap();
            } else {
                wait_for_output();
            }
        }
        ChildEvent event = std::move(ready_.front());
        ready_.pop_front();
        return event;
    }

private:
    void end_with_error(int error_number) {
        ready_.push_back(FacilityError{os_error_text(error_number)});
        ended_ = true;
    }

    void wait_for_output() {
        pollfd fds[2];
        nfds_t count = 0;
        OutputStream* polled[2];
        for (auto& stream : streams_) {
            if (!stream.fd.is_open()) continue;
            fds[count] = pollfd{stream.fd.get(), POLLIN, 0};
            polled[count++] = &stream;
        }
        if (::poll(fds, count, -1) < 0) {
            if (errno != EINTR) end_with_error(errno);
            return;
        }
        // Both streams may be ready at once; stdout first is as good an order as any.
        for (nfds_t i = 0; i < count && !ended_; ++i) {
            if (fds[i].revents != 0) read_some(*polled[i]);
        }
    }

    void read_some(OutputStream& stream) {
        char buffer[65536];
        ssize_t got;
        do {
            got = ::read(stream.fd.get(), buffer, sizeof buffer);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            end_with_error(errno);
            return;
        }
        if (got == 0) {
            // A last line without a line feed still counts.
            if (!stream.pending.empty()) ready_.push_back(make_piece(stream, std::exchange(stream.pending, {})));
            stream.fd.reset();
            return;
        }
        // Lines are never cut by length: a single huge line (yt-dlp's JSON) must stay whole.
        std::size_t line_start = 0;
        std::size_t search_from = stream.pending.size();
        stream.pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = stream.pending.find('\n', search_from)) != std::string::npos;) {
            ready_.push_back(make_piece(stream, stream.pending.substr(line_start, end - line_start)));
            line_start = search_from = end + 1;
        }
        stream.pending.erase(0, line_start);
    }

    void reap() {
        int status = 0;
        pid_t done;
        do {
            done = ::waitpid(pid_, &status, 0);
        } while (done < 0 && errno == EINTR);
        reaped_ = true;
        if (done < 0) {
            end_with_error(errno);
            return;
        }
        Terminated terminated;
        if (WIFEXITED(status)) terminated.exit_code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) terminated.signal = WTERMSIG(status);
        ready_.push_back(terminated);
        ended_ = true;
    }

    pid_t pid_;
    OutputStream streams_[2];
    std::deque<ChildEvent> ready_;
    bool reaped_ = false;
    bool ended_ = false;
};

// posix_spawn's C attribute objects, destroyed on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool actions_ready = false;
    bool attributes_ready = false;

    SpawnSetup() = default;
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        if (actions_ready) posix_spawn_file_actions_destroy(&actions);
        if (attributes_ready) posix_spawnattr_destroy(&attributes);
    }

    int prepare(const Pipe& in, const Pipe& out, const Pipe& err) {
        if (int rc = posix_spawn_file_actions_init(&actions)) return rc;
        actions_ready = true;
        if (int rc = posix_spawn_file_actions_adddup2(&actions, in.read_end.get(), STDIN_FILENO)) return rc;
        if (int rc = posix_spawn_file_actions_adddup2(&actions, out.write_end.get(), STDOUT_FILENO)) return rc;
        if (int rc = posix_spawn_file_actions_adddup2(&actions, err.write_end.get(), STDERR_FILENO)) return rc;
        // Libraries in this process may open descriptors without close-on-exec; none may reach the tool.
        if (int rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1)) return rc;

        if (int rc = posix_spawnattr_init(&attributes)) return rc;
        attributes_ready = true;
        // A group of its own (group id = child pid) so the tool and everything it starts
        // can be stopped together. The signal state is reset because the spawning worker
        // thread's mask and our ignored signals (SIGPIPE) would otherwise be inherited.
        sigset_t signals;
        sigemptyset(&signals);
        if (int rc = posix_spawnattr_setsigmask(&attributes, &signals)) return rc;
        sigfillset(&signals);
        if (int rc = posix_spawnattr_setsigdefault(&attributes, &signals)) return rc;
        if (int rc = posix_spawnattr_setpgroup(&attributes, 0)) return rc;
        return posix_spawnattr_setflags(
            &attributes, static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    }
};

}  // namespace

Expected<std::unique_ptr<ChildProcess>, std::string> start_child(const std::filesystem::path& program,
                                                                 const std::vector<std::string>& arguments) {
    auto in = make_pipe();
    if (!in) return fail(os_error_text(in.error()));
    auto out = make_pipe();
    if (!out) return fail(os_error_text(out.error()));
    auto err = make_pipe();
    if (!err) return fail(os_error_text(err.error()));

    SpawnSetup setup;
    if (int rc = setup.prepare(*in, *out, *err)) return fail(os_error_text(rc));

    std::vector<std::string> strings;
    strings.reserve(arguments.size() + 1);
    strings.push_back(program.string());
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    // glibc's posix_spawn waits until the exec has happened and returns its error, so a
    // missing or non-executable program is reported here, not as an exit status.
    pid_t pid = 0;
    if (int rc = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)) {
        return fail(os_error_text(rc));
    }
    // Nothing is ever written to the tool's stdin: with no writer left it reads end of file
    // at once, so a tool that asks for input cannot hang the run.
    return std::unique_ptr<ChildProcess>(
        std::make_unique<PosixChild>(pid, std::move(out->read_end), std::move(err->read_end)));
}

Expected<Done, std::string> kill_process_group(std::uint32_t group_id) {
    // kill(0) and kill(-1) would hit our own group or every process we may signal.
    if (group_id <= 1 || group_id > static_cast<std::uint32_t>(INT_MAX) ||
        static_cast<pid_t>(group_id) == ::getpgrp()) {
        return fail(os_error_text(EINVAL));
    }
    if (::kill(-static_cast<pid_t>(group_id), SIGKILL) == 0 || errno == ESRCH) return Done{};
    return fail(os_error_text(errno));
}

Expected<std::filesystem::path, std::string> executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail(os_error_text(error.value()));
    return path;
}

}  // namespace tovra::platform
