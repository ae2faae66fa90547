#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "platform/file_descriptor.h"
#include "platform/os_error.h"
#include "platform/run_descendants.h"

extern char** environ;

namespace tovra::platform {
namespace {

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

// Children not reaped yet, so that a process about to end can stop them all. A child leaves
// the set under the lock, right before it is reaped: until then its id cannot be reused, so
// stopping a group never reaches a stranger's processes.
struct LiveChildren {
    std::mutex mutex;
    std::unordered_set<pid_t> pids;
    std::unordered_set<pid_t> guards;
    bool refusing = false;
};

LiveChildren& live_children() {
    // Never destroyed: other threads may still start or reap children while the process exits.
    static auto* const children = new LiveChildren;
    return *children;
}

// Children that others here collect: stopping a run's strays, or reaping orphans, leaves them be.
std::unordered_set<pid_t> known_children() {
    auto& live = live_children();
    std::lock_guard guard(live.mutex);
    std::unordered_set<pid_t> known = live.pids;
    known.insert(live.guards.begin(), live.guards.end());
    return known;
}

void forget_guard(pid_t pid) {
    auto& live = live_children();
    std::lock_guard guard(live.mutex);
    live.guards.erase(pid);
}

// Blocks until the child has ended but leaves it unreaped, so that its id stays ours.
void wait_until_ended(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

// Collects an ended child (see wait_until_ended); the status, or the errno of the failure.
Expected<int, int> forget_and_reap(pid_t pid) {
    auto& live = live_children();
    std::lock_guard guard(live.mutex);
    live.pids.erase(pid);
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done < 0) return fail(errno);
    return status;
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

// The parent-death signal reaches the tool only, and only when the tool has not passed it on
// (FFmpeg started by yt-dlp never gets it). So each tool has a guard: a small copy of us that
// waits on a pipe only we hold open, and stops the tool's whole group the moment the pipe
// closes, which is when we end, however we end; then every process that bears the run's mark,
// which left the group. It is not a program of its own: it runs a few system calls from a copy
// of our memory and never calls into a library.
struct GuardStart {
    int read_fd;
    pid_t group;
    const char* mark_entry;  // TOVRA_RUN=<mark>, in the copy of our memory the guard has
    std::size_t mark_length;
};

// Whether the environment read from `fd` holds the entry `mark` whole: a NUL, or the start,
// before it, and a NUL after it. Read in pieces, matched as it comes.
__attribute__((no_sanitize("address", "undefined"))) bool guard_environment_holds(long fd, const char* mark,
                                                                                 std::size_t length) {
    char buffer[4096];
    // How much of NUL, mark, NUL has been seen; the start counts as a NUL. The mark holds no NUL,
    // so after a mismatch only a NUL can begin the pattern again.
    std::size_t matched = 1;
    for (;;) {
        const long got = ::syscall(SYS_read, fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        for (long i = 0; i < got; ++i) {
            const char expected = matched >= 1 && matched <= length ? mark[matched - 1] : '\0';
            if (buffer[i] == expected) {
                if (++matched == length + 2) return true;
            } else {
                matched = buffer[i] == '\0' ? 1 : 0;
            }
        }
    }
}

// Stops, through a pidfd each, every process whose environment holds the mark; again while a
// round finds some, as they may have started others meanwhile.
__attribute__((no_sanitize("address", "undefined"))) void guard_stop_marked(const char* mark, std::size_t length) {
    struct DirectoryEntry {
        std::uint64_t inode;
        std::int64_t offset;
        unsigned short length;
        unsigned char type;
        char name[1];
    };
    const long self = ::syscall(SYS_getpid);
    for (int round = 0; round < 16; ++round) {
        const long proc = ::syscall(SYS_openat, AT_FDCWD, "/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (proc < 0) return;
        bool stopped_any = false;
        alignas(8) char entries[4096];
        for (;;) {
            const long got = ::syscall(SYS_getdents64, proc, entries, sizeof entries);
            if (got <= 0) break;
            for (long at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const DirectoryEntry*>(entries + at);
                at += entry->length;
                long pid = 0;
                const char* digit = entry->name;
                for (; *digit >= '0' && *digit <= '9' && pid < (1L << 30); ++digit) pid = pid * 10 + (*digit - '0');
                if (*digit != '\0' || pid <= 1 || pid == self) continue;
                // The environment is read after the descriptor is made: both are of one process.
                const long process = ::syscall(SYS_pidfd_open, pid, 0);
                if (process < 0) continue;
                char path[40] = "/proc/";
                std::size_t end = 6;
                for (const char* c = entry->name; *c != '\0'; ++c) path[end++] = *c;
                for (const char* c = "/environ"; *c != '\0'; ++c) path[end++] = *c;
                path[end] = '\0';
                const long environment = ::syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
                if (environment >= 0) {
                    if (guard_environment_holds(environment, mark, length) &&
                        ::syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0) == 0) {
                        stopped_any = true;
                    }
                    (void)::syscall(SYS_close, environment);
                }
                (void)::syscall(SYS_close, process);
            }
        }
        (void)::syscall(SYS_close, proc);
        if (!stopped_any) return;
    }
}

__attribute__((no_sanitize("address", "undefined"))) int guard_group(void* argument) {
    const auto start = *static_cast<const GuardStart*>(argument);
    // Every signal stays blocked, as it was while the guard was made: only SIGKILL ends it, so a
    // terminal's Ctrl+C or a session's end cannot take it away before it has done its work.
    static const char name[] = "tovra-guard";
    (void)::syscall(SYS_prctl, PR_SET_NAME, name, 0, 0, 0);
    // A group of its own, so that whoever stops our group does not stop the guard too.
    (void)::syscall(SYS_setpgid, 0, 0);
    // Only its own end of its own pipe: another guard's, held here, would keep that one waiting.
    // Without close_range (kernels before 5.9) one by one, up to the highest number in use.
    if (::syscall(SYS_close_range, static_cast<unsigned>(start.read_fd + 1), ~0U, 0U) != 0) {
        rlimit limit{};
        const long highest = ::syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, nullptr, &limit) == 0 &&
                                     limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < (1U << 20)
                                 ? static_cast<long>(limit.rlim_cur)
                                 : 1L << 20;
        for (long fd = start.read_fd + 1; fd < highest; ++fd) (void)::syscall(SYS_close, fd);
    }
    for (int fd = 0; fd < start.read_fd; ++fd) (void)::syscall(SYS_close, fd);
    char byte;
    for (;;) {
        const long got = ::syscall(SYS_read, start.read_fd, &byte, 1);
        // Nothing is ever written: only the end of the pipe, or a failure, gets us here.
        if (got > 0 || (got < 0 && errno == EINTR)) continue;
        break;
    }
    (void)::syscall(SYS_kill, -start.group, SIGKILL);
    if (start.mark_entry != nullptr) guard_stop_marked(start.mark_entry, start.mark_length);
    ::syscall(SYS_exit_group, 0);
    return 0;
}

class Guard {
public:
    Guard() = default;
    Guard(pid_t pid, Fd write_end) : pid_(pid), write_end_(std::move(write_end)) {}
    Guard(Guard&& other) noexcept : pid_(std::exchange(other.pid_, -1)), write_end_(std::move(other.write_end_)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() { dismiss(); }

    // Ends the guard without letting it act: it only ever acts on a group that is still ours,
    // so this comes before the tool is collected.
    void dismiss() {
        if (pid_ > 0) {
            (void)::kill(pid_, SIGKILL);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
            forget_guard(std::exchange(pid_, -1));
        }
        write_end_.reset();
    }

private:
    pid_t pid_ = -1;
    Fd write_end_;
};

// A guard for the group; none when it cannot be made, and the tool then still has the
// parent-death signal.
Guard start_guard(pid_t group, const std::string& mark_entry) {
    auto pipe = make_pipe();
    if (!pipe) return {};
    constexpr std::size_t stack_size = 64 * 1024;
    void* stack = ::mmap(nullptr, stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return {};
    GuardStart start{pipe->read_end.get(), group, mark_entry.c_str(), mark_entry.size()};
    // Blocked before the copy, so that no handler of ours ever runs in the guard.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    // No CLONE_VM: the guard gets a copy of our memory and outlives us with it.
    const pid_t pid = ::clone(guard_group, static_cast<char*>(stack) + stack_size, SIGCHLD, &start);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::munmap(stack, stack_size);
    if (pid < 0) return {};
    // The caller holds the lock of the live children.
    live_children().guards.insert(pid);
    return Guard(pid, std::move(pipe->write_end));
}

// How long a process the tool started may keep its output open once the tool has ended.
constexpr std::chrono::seconds stray_grace{2};

// A descriptor that becomes readable when the process ends; none without kernel support.
Fd open_process_descriptor(pid_t pid) {
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? Fd() : Fd(static_cast<int>(fd));
}

// Whether the child has ended, leaving it unreaped.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

class PosixChild final : public ChildProcess {
public:
    PosixChild(pid_t pid, std::string mark, Fd stdout_fd, Fd stderr_fd, Guard guard)
        : pid_(pid),
          mark_(std::move(mark)),
          // Nothing the tool started can be older than the tool.
          born_after_(process_start_time(pid).value_or(0)),
          guard_(std::move(guard)),
          ended_watch_(open_process_descriptor(pid)) {
        streams_[0].fd = std::move(stdout_fd);
        streams_[1].fd = std::move(stderr_fd);
        streams_[1].is_stderr = true;
    }

    ~PosixChild() override {
        // Closing first lets a child that is still writing see a broken pipe instead of
        // blocking on a full one.
        for (auto& stream : streams_) stream.fd.reset();
        if (reaped_) return;
        // Nobody would follow the child any more, so it must not go on: its group is stopped
        // and the child collected. Its id is still ours, as it has not been reaped.
        (void)::kill(-pid_, SIGKILL);
        wait_until_ended(pid_);
        guard_.dismiss();
        stop_what_left_the_group();
        (void)collect();
    }

    std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }

    void stop() override {
        std::lock_guard guard(reaping_);
        if (!reaped_) (void)::kill(-pid_, SIGKILL);
    }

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

    // Waits for output, and notices when the tool itself has ended while its output is still
    // open: something it started holds the pipes. That may be a last helper finishing its
    // words, so it gets a short grace; then the tool's group is stopped and the pipes are
    // read empty and closed, so that the answer never waits on a stray.
    void wait_for_output() {
        pollfd fds[3];
        nfds_t count = 0;
        OutputStream* polled[2];
        for (auto& stream : streams_) {
            if (!stream.fd.is_open()) continue;
            fds[count] = pollfd{stream.fd.get(), POLLIN, 0};
            polled[count++] = &stream;
        }
        const nfds_t stream_count = count;
        const bool watching_end = !grace_end_ && ended_watch_.is_open();
        if (watching_end) fds[count++] = pollfd{ended_watch_.get(), POLLIN, 0};
        if (::poll(fds, count, poll_timeout()) < 0) {
            if (errno != EINTR) end_with_error(errno);
            return;
        }
        // Both streams may be ready at once; stdout first is as good an order as any.
        for (nfds_t i = 0; i < stream_count && !ended_; ++i) {
            if (fds[i].revents != 0) read_some(*polled[i]);
        }
        if (ended_) return;
        if (!grace_end_ && (watching_end ? fds[stream_count].revents != 0 : has_ended(pid_))) {
            grace_end_ = std::chrono::steady_clock::now() + stray_grace;
        }
        if (grace_end_ && std::chrono::steady_clock::now() >= *grace_end_) stop_strays();
    }

    // No end in sight: wait for output or for the tool's end. Without a descriptor that tells
    // of the end (kernels before 5.3), look now and then. During the grace: until it is over.
    int poll_timeout() const {
        if (grace_end_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*grace_end_ - std::chrono::steady_clock::now());
            return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        return ended_watch_.is_open() ? -1 : 100;
    }

    // The tool has ended, so its id, and its group's, is still ours until it is collected.
    void stop_strays() {
        (void)::kill(-pid_, SIGKILL);
        for (auto& stream : streams_) {
            // What was written before the stop is read; nothing waits for more. A pipe holds at
            // most a megabyte, so a stray out of the group's reach that writes on cannot keep us.
            for (int reads = 0; reads < 16 && stream.fd.is_open() && !ended_; ++reads) {
                pollfd ready{stream.fd.get(), POLLIN, 0};
                if (::poll(&ready, 1, 0) <= 0 || ready.revents == 0) break;
                read_some(stream);
            }
            if (!stream.fd.is_open()) continue;
            if (!stream.pending.empty()) ready_.push_back(make_piece(stream, std::exchange(stream.pending, {})));
            stream.fd.reset();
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
        // Lines are cut by length only past longest_line: a single huge line (yt-dlp's JSON)
        // must stay whole.
        std::size_t line_start = 0;
        std::size_t search_from = stream.pending.size();
        stream.pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = stream.pending.find('\n', search_from)) != std::string::npos;) {
            ready_.push_back(make_piece(stream, stream.pending.substr(line_start, end - line_start)));
            line_start = search_from = end + 1;
        }
        stream.pending.erase(0, line_start);
        if (stream.pending.size() >= longest_line) ready_.push_back(make_piece(stream, std::exchange(stream.pending, {})));
    }

    // What the tool started and that left its group would go on after the answer, writing into
    // the finished file: it is stopped with the run, before anyone hears that the run is over.
    void stop_what_left_the_group() { stop_marked_processes(mark_, born_after_, pid_, known_children()); }

    // Under the lock that stop() takes, so that the group is never signalled once the id is free.
    Expected<int, int> collect() {
        std::lock_guard guard(reaping_);
        reaped_ = true;
        return forget_and_reap(pid_);
    }

    void reap() {
        wait_until_ended(pid_);
        // Until the child is collected its id, and so its group's, is still ours: the guard goes
        // first, and what the tool left running goes with it, as nobody could reach it later.
        guard_.dismiss();
        (void)::kill(-pid_, SIGKILL);
        stop_what_left_the_group();
        const auto status = collect();
        if (!status) {
            end_with_error(status.error());
            return;
        }
        Terminated terminated;
        if (WIFEXITED(*status)) terminated.exit_code = WEXITSTATUS(*status);
        if (WIFSIGNALED(*status)) terminated.signal = WTERMSIG(*status);
        ready_.push_back(terminated);
        ended_ = true;
    }

    pid_t pid_;
    const std::string mark_;
    const std::uint64_t born_after_;
    Guard guard_;
    Fd ended_watch_;  // readable once the tool has ended; closed when the system offers none
    std::optional<std::chrono::steady_clock::time_point> grace_end_;
    OutputStream streams_[2];
    std::deque<ChildEvent> ready_;
    std::mutex reaping_;
    bool reaped_ = false;  // under reaping_ once other threads may ask to stop()
    bool ended_ = false;
};

// What the new child needs to become the program. It shares our memory until it has called
// execve, and reports why it could not here.
struct ChildStart {
    const char* program;
    char* const* argv;
    char* const* envp;
    int stdin_fd;
    int stdout_fd;
    int stderr_fd;
    pid_t parent;
    volatile int error = 0;
};

int report_start_failure(ChildStart& start, int error) {
    start.error = error;
    return 127;
}

// Closes every descriptor above the standard streams; without close_range (kernels before
// 5.9) one by one, up to the highest number a descriptor can have. Runs in the new child.
__attribute__((no_sanitize("address"))) int close_inherited_descriptors() {
    if (::close_range(STDERR_FILENO + 1, ~0U, 0) == 0) return 0;
    if (errno != ENOSYS) return errno;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return errno;
    const auto highest = limit.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_max;
    for (rlim_t fd = STDERR_FILENO + 1; fd < highest; ++fd) ::close(static_cast<int>(fd));
    return 0;
}

// The kernel's own layout of a signal action (x86-64 and the generic one arm64 uses); SIG_DFL is a
// null handler, so no restorer is needed.
struct KernelSignalAction {
    void (*handler)(int) = SIG_DFL;
    unsigned long flags = 0;
    void (*restorer)() = nullptr;
    unsigned long mask = 0;
};

// The child's side, from clone to execve. While it shares our memory it may only make system
// calls: no allocation, no lock, nothing another thread might hold. It is not instrumented so
// that it touches nothing of the sanitizer's either.
__attribute__((no_sanitize("address"))) int become_program(void* argument) {
    auto& start = *static_cast<ChildStart*>(argument);
    // Our handlers must not run here, and ignored signals (SIGPIPE) would stay ignored across
    // execve; every action goes back to its default before the mask is lifted below.
    // The system call itself, not sigaction(): the C library refuses the two real-time signals
    // it keeps for itself, yet a parent that ignores them (some service managers do) would hand
    // that on to every tool.
    const KernelSignalAction default_action{};
    for (int signal = 1; signal < NSIG; ++signal) {
        (void)::syscall(SYS_rt_sigaction, signal, &default_action, nullptr, sizeof default_action.mask);
    }

    // A group of its own (group id = child pid) so the tool and everything it starts can be
    // stopped together.
    if (::setpgid(0, 0) != 0) return report_start_failure(start, errno);
    // The tool dies with us, however we end, even by SIGKILL. The signal is sent when the
    // *thread* that started the child ends; see the note at start_child.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return report_start_failure(start, errno);
    // Had we died before the line above, no signal would ever come: the child has been handed
    // to another parent by now, and gives up.
    if (::getppid() != start.parent) return 127;

    if (::dup2(start.stdin_fd, STDIN_FILENO) < 0 || ::dup2(start.stdout_fd, STDOUT_FILENO) < 0 ||
        ::dup2(start.stderr_fd, STDERR_FILENO) < 0) {
        return report_start_failure(start, errno);
    }
    // Libraries in this process may open descriptors without close-on-exec; none may reach the tool.
    if (const int error = close_inherited_descriptors()) return report_start_failure(start, error);

    // The starting thread's mask (all blocked, see spawn) must not pass on to the tool.
    sigset_t none;
    sigemptyset(&none);
    if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) return report_start_failure(start, errno);
    ::execve(start.program, start.argv, start.envp);
    return report_start_failure(start, errno);
}

// Starts the child the way posix_spawn does (a clone that shares our memory, and we wait
// until it has called execve), but with the steps posix_spawn cannot take before the exec.
Expected<pid_t, int> spawn(ChildStart& start) {
    constexpr std::size_t stack_size = 256 * 1024;
    void* stack = ::mmap(nullptr, stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return fail(errno);
    // No handler of ours may run in the child while it shares our memory; it lifts the mask
    // itself once every action is back to its default.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::clone(become_program, static_cast<char*>(stack) + stack_size, CLONE_VM | CLONE_VFORK | SIGCHLD,
                              &start);
    const int clone_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::munmap(stack, stack_size);
    if (pid < 0) return fail(clone_error);
    if (start.error != 0) {
        // It never became the program; collect it so no zombie remains.
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
        return fail(static_cast<int>(start.error));
    }
    return pid;
}

// The array execve takes: pointers into `strings`, which must outlive it, then a null.
std::vector<char*> null_terminated(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Our environment with each overridden name replaced (or added) by its new value.
std::vector<std::string> environment_with(const Environment& overrides) {
    std::vector<std::string> strings;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('='));
        const bool overridden = std::any_of(overrides.begin(), overrides.end(),
                                            [&](const auto& variable) { return variable.first == name; });
        if (!overridden) strings.emplace_back(text);
    }
    for (const auto& [name, value] : overrides) strings.push_back(name + "=" + value);
    return strings;
}

}  // namespace

// The parent-death signal is tied to the starting thread, not to the process. Children are
// started by task commands on the worker pool, whose threads end only when the pool is
// destroyed on the way out, after every task has returned; and a task returns only once its
// ChildProcess is gone, which reaps the child or stops and reaps it. So the starting thread
// always outlives its child, and the signal comes only when the whole process dies.
Expected<std::unique_ptr<ChildProcess>, std::string> start_child(const std::filesystem::path& program,
                                                                 const std::vector<std::string>& arguments,
                                                                 const Environment& overrides) {
    auto in = make_pipe();
    if (!in) return fail(os_error_text(in.error()));
    auto out = make_pipe();
    if (!out) return fail(os_error_text(out.error()));
    auto err = make_pipe();
    if (!err) return fail(os_error_text(err.error()));

    std::string program_text = program.string();
    std::vector<std::string> strings;
    strings.reserve(arguments.size() + 1);
    strings.push_back(program_text);
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = null_terminated(strings);
    // Built here, not in the child: it may not allocate. The mark of the run goes with
    // everything the tool starts, and finds what left its group.
    std::string mark = new_run_mark();
    Environment marked = overrides;
    marked.emplace_back(run_mark_variable, mark);
    std::vector<std::string> environment_strings = environment_with(marked);
    std::vector<char*> envp = null_terminated(environment_strings);

    ChildStart start{.program = program_text.c_str(),
                     .argv = argv.data(),
                     .envp = envp.data(),
                     .stdin_fd = in->read_end.get(),
                     .stdout_fd = out->write_end.get(),
                     .stderr_fd = err->write_end.get(),
                     .parent = ::getpid()};

    // Held from the start until the child is on the list, so that stop_all_children cannot
    // miss a child that is just being started.
    auto& live = live_children();
    std::lock_guard guard(live.mutex);
    if (live.refusing) return fail(std::string("the application is ending and starts no more processes"));
    // What leaves the tool's group comes to us once its parent ends, and not to the system.
    adopt_orphans();
    const auto pid = spawn(start);
    // A missing or non-executable program is reported here, not as an exit status.
    if (!pid) return fail(os_error_text(pid.error()));
    live.pids.insert(*pid);
    // Made after the tool, whose group it watches, so the tool never holds the guard's pipe.
    Guard tool_guard = start_guard(*pid, std::string(run_mark_variable) + "=" + mark);
    // Nothing is ever written to the tool's stdin: with no writer left it reads end of file
    // at once, so a tool that asks for input cannot hang the run.
    return std::unique_ptr<ChildProcess>(
        std::make_unique<PosixChild>(*pid, std::move(mark), std::move(out->read_end), std::move(err->read_end), std::move(tool_guard)));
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

void reap_orphans() { reap_unclaimed_orphans(known_children()); }

void stop_all_children() {
    {
        auto& live = live_children();
        std::lock_guard guard(live.mutex);
        live.refusing = true;
        for (const pid_t pid : live.pids) (void)::kill(-pid, SIGKILL);
    }
    stop_every_marked_process(known_children());
}

}  // namespace tovra::platform
