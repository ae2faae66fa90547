#include "platform/run_descendants.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/file_descriptor.h"

namespace tovra::platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long the stopped processes get to end, and reparented ones to reach us.
constexpr std::chrono::seconds reap_limit{2};
// An orphan of no run that has stayed a zombie of ours this long is waited for by nobody:
// what we and GLib start is collected the moment it ends.
constexpr std::chrono::seconds unclaimed_zombie_age{5};
// A run's processes may keep starting others while they are stopped; each round stops what
// the one before found, and rounds end once one finds nothing.
constexpr int stop_rounds = 64;

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    char state = '?';
    std::uint64_t start_time = 0;
};

// The whole of a small /proc file; empty when it cannot be read (gone, or not ours to read).
std::string read_proc_file(const char* path, std::size_t limit) {
    std::string text;
    const Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.is_open()) return text;
    char buffer[4096];
    while (text.size() < limit) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

std::optional<ProcessEntry> read_entry(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const std::string stat = read_proc_file(path, 4096);
    // The name in parentheses may hold anything, spaces and parentheses too: the fields start
    // after the last closing one.
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    ProcessEntry entry;
    entry.pid = pid;
    std::string_view rest(stat);
    rest.remove_prefix(name_end + 1);
    // Fields from the third on: state, parent, ..., start time is the 22nd.
    for (int field = 3; field <= 22 && !rest.empty(); ++field) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        const auto end = rest.find(' ');
        const std::string_view value = rest.substr(0, end);
        if (field == 3 && !value.empty()) entry.state = value.front();
        if (field == 4) std::from_chars(value.data(), value.data() + value.size(), entry.parent);
        if (field == 5) std::from_chars(value.data(), value.data() + value.size(), entry.group);
        if (field == 22) {
            if (std::from_chars(value.data(), value.data() + value.size(), entry.start_time).ec != std::errc{}) {
                return std::nullopt;
            }
            return entry;
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

std::vector<ProcessEntry> read_process_table() {
    std::vector<ProcessEntry> table;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return table;
    while (const dirent* item = ::readdir(proc)) {
        pid_t pid = 0;
        const std::string_view name(item->d_name);
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc{} || end != name.data() + name.size() || pid <= 0) continue;
        if (auto entry = read_entry(pid)) table.push_back(*entry);
    }
    ::closedir(proc);
    return table;
}

// Whether one of the process's environment entries is `mark_entry` (whole), or starts with it.
bool bears_mark(pid_t pid, std::string_view mark_entry, bool as_prefix) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/environ", static_cast<int>(pid));
    // An environment is at most a few megabytes (the argument limit).
    const std::string environment = read_proc_file(path, 8 << 20);
    std::string_view rest(environment);
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        const std::string_view entry = rest.substr(0, end);
        if (as_prefix ? entry.starts_with(mark_entry) : entry == mark_entry) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

Fd open_process(pid_t pid) {
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? Fd() : Fd(static_cast<int>(fd));
}

// The process behind `pid` as it is now, if it is still the one the table saw: a descriptor
// made after the look at its start time cannot refer to a later process of the same id.
Fd open_same_process(const ProcessEntry& entry) {
    Fd fd = open_process(entry.pid);
    if (!fd.is_open()) return fd;
    const auto now = read_entry(entry.pid);
    if (!now || now->start_time != entry.start_time) return Fd();
    return fd;
}

struct Stopped {
    Fd process;
    pid_t pid;
    std::uint64_t start_time;
};

// Collects the stopped processes that are, or become, our children. One whose parent is still
// another's is collected there, or reparented to us once that parent ends.
void reap_stopped(std::vector<Stopped>& stopped) {
    const auto end = Clock::now() + reap_limit;
    while (!stopped.empty()) {
        for (auto it = stopped.begin(); it != stopped.end();) {
            siginfo_t info{};
            const int result = ::waitid(P_PIDFD, static_cast<id_t>(it->process.get()), &info, WEXITED | WNOHANG);
            bool done = result == 0 && info.si_pid != 0;
            if (result != 0 && errno == ECHILD) {
                const auto now = read_entry(it->pid);
                done = !now || now->start_time != it->start_time;
            }
            it = done ? stopped.erase(it) : it + 1;
        }
        if (stopped.empty() || Clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Zombies of ours, from no run: a double-forked handler the desktop started for us, whose
// parent had gone. Each is reaped once two looks a while apart have found it unclaimed.
struct UnclaimedZombies {
    std::mutex mutex;
    std::unordered_map<pid_t, std::pair<std::uint64_t, Clock::time_point>> first_seen;
};

UnclaimedZombies& unclaimed_zombies() {
    static auto* const zombies = new UnclaimedZombies;
    return *zombies;
}

void reap_unclaimed_zombies(const std::vector<ProcessEntry>& table, const std::unordered_set<pid_t>& known) {
    const pid_t self = ::getpid();
    auto& zombies = unclaimed_zombies();
    std::lock_guard guard(zombies.mutex);
    std::unordered_map<pid_t, std::pair<std::uint64_t, Clock::time_point>> still;
    const auto now = Clock::now();
    for (const auto& entry : table) {
        if (entry.parent != self || entry.state != 'Z' || known.contains(entry.pid)) continue;
        const auto seen = zombies.first_seen.find(entry.pid);
        if (seen == zombies.first_seen.end() || seen->second.first != entry.start_time) {
            still.emplace(entry.pid, std::pair{entry.start_time, now});
            continue;
        }
        if (now - seen->second.second < unclaimed_zombie_age) {
            still.emplace(entry.pid, seen->second);
            continue;
        }
        const Fd process = open_same_process(entry);
        siginfo_t info{};
        if (process.is_open()) (void)::waitid(P_PIDFD, static_cast<id_t>(process.get()), &info, WEXITED | WNOHANG);
    }
    zombies.first_seen = std::move(still);
}

void stop_matching(std::string_view mark_entry, bool as_prefix, std::uint64_t born_after, pid_t group,
                   const std::unordered_set<pid_t>& known, bool wait) {
    const pid_t self = ::getpid();
    std::vector<Stopped> stopped;
    std::vector<ProcessEntry> table;
    for (int round = 0; round < stop_rounds; ++round) {
        table = read_process_table();
        // The tool's group has been stopped, and its members that the tool started come to us
        // once the tool has gone: they are collected here too. No stranger can be among them,
        // as the unreaped tool keeps the group's id ours.
        if (round == 0 && group > 0) {
            for (const auto& entry : table) {
                if (entry.group != group || entry.pid == group || known.contains(entry.pid)) continue;
                Fd process = open_same_process(entry);
                if (!process.is_open()) continue;
                (void)::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0);
                stopped.push_back(Stopped{std::move(process), entry.pid, entry.start_time});
            }
        }
        std::unordered_map<pid_t, std::vector<const ProcessEntry*>> children;
        for (const auto& entry : table) children[entry.parent].push_back(&entry);
        // Marked ones, then all they started, marked or not: a child may have been given an
        // environment of its own.
        std::vector<const ProcessEntry*> found;
        for (const auto& entry : table) {
            if (entry.pid == self || entry.state == 'Z' || entry.start_time < born_after || known.contains(entry.pid)) {
                continue;
            }
            if (bears_mark(entry.pid, mark_entry, as_prefix)) found.push_back(&entry);
        }
        for (std::size_t i = 0; i < found.size(); ++i) {
            const auto below = children.find(found[i]->pid);
            if (below == children.end()) continue;
            for (const ProcessEntry* child : below->second) {
                if (child->state == 'Z' || known.contains(child->pid)) continue;
                if (std::find(found.begin(), found.end(), child) == found.end()) found.push_back(child);
            }
        }
        bool stopped_any = false;
        for (const ProcessEntry* entry : found) {
            Fd process = open_same_process(*entry);
            if (!process.is_open()) continue;
            if (::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0) != 0) continue;
            stopped_any = true;
            stopped.push_back(Stopped{std::move(process), entry->pid, entry->start_time});
        }
        if (!stopped_any) break;
        // The signal takes a moment; what they start meanwhile is found by the next round.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!wait) return;
    reap_stopped(stopped);
    reap_unclaimed_zombies(read_process_table(), known);
}

}  // namespace

void adopt_orphans() {
    static std::once_flag once;
    std::call_once(once, [] { (void)::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); });
}

std::string new_run_mark() {
    static std::atomic<std::uint64_t> next{1};
    return std::to_string(::getpid()) + "." + std::to_string(next.fetch_add(1));
}

std::optional<std::uint64_t> process_start_time(pid_t pid) {
    const auto entry = read_entry(pid);
    if (!entry) return std::nullopt;
    return entry->start_time;
}

void stop_marked_processes(const std::string& mark, std::uint64_t born_after, pid_t group,
                           const std::unordered_set<pid_t>& known) {
    stop_matching(std::string(run_mark_variable) + "=" + mark, false, born_after, group, known, true);
}

void reap_unclaimed_orphans(const std::unordered_set<pid_t>& known) { reap_unclaimed_zombies(read_process_table(), known); }

void stop_every_marked_process(const std::unordered_set<pid_t>& known) {
    stop_matching(std::string(run_mark_variable) + "=" + std::to_string(::getpid()) + ".", true, 0, 0, known, false);
}

}  // namespace tovra::platform
