#include "platform/child_process.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/child_events.h"
#include "../support/fake_engine.h"
#include "../support/process_table.h"
#include "platform/application_directory.h"
#include "platform/launcher.h"
#include "platform/os_error.h"

namespace tovra::platform {
namespace {

using test_support::collect;
using test_support::CollectedEvents;
using test_support::TempDir;

// The word sh after the script becomes $0, so the extra arguments start at $1. A failed start is
// recorded as a test failure and gives a null pointer, which the caller has to check before going
// on.
std::unique_ptr<ChildProcess> start_shell(const std::string& script, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"-c", script, "sh"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto child = start_child("/bin/sh", arguments);
    if (!child) ADD_FAILURE() << child.error();
    return child ? std::move(*child) : nullptr;
}

// The pieces are listed per stream and without their line breaks. Exactly one of exit_code and
// signal is set in each case, as a child either exits or is killed.
struct OutputCase {
    const char* name;
    std::string script;
    std::vector<std::string> arguments;
    std::vector<std::string> stdout_pieces;
    std::vector<std::string> stderr_pieces;
    std::optional<std::int32_t> exit_code;
    std::optional<int> signal;
};

// The two streams are compared separately, because nothing fixes the order between lines that come
// through different pipes.
TEST(ChildProcess, CutsOutputIntoLinesAndEndsWithTermination) {
    // In the first case stdout is "one\ntwo\ntail": two pieces end at a line break and the third
    // at the end of the stream. Only the line break is cut off, so "\n\nv\r\n" gives two empty
    // pieces and then "v\r".
    const OutputCase cases[] = {
        {"lines, an unterminated tail and an exit code",
         "printf 'one\\ntwo\\n'; printf 'err\\n' >&2; printf tail; exit 3",
         {},
         {"one", "two", "tail"}, {"err"}, 3, std::nullopt},
        {"empty lines and carriage returns are kept", "printf '\\n\\nv\\r\\n'", {}, {"", "", "v\r"}, {}, 0,
         std::nullopt},
        {"invalid UTF-8 passes untouched", "printf '\\377\\376ok\\n'; printf '\\300' >&2", {}, {"\xFF\xFEok"},
         {"\xC0"}, 0, std::nullopt},
        // yt-dlp's JSON description is one line far larger than any read.
        {"a long line stays whole", "head -c 200000 /dev/zero | tr '\\0' a; echo", {}, {std::string(200000, 'a')},
         {}, 0, std::nullopt},
        {"a signal leaves no exit code", "echo before; kill -9 $$", {}, {"before"}, {}, std::nullopt, SIGKILL},
        // read fails (1) at end of file; 124 would mean it was left waiting for input.
        {"stdin is at end of file", "timeout 30 sh -c 'read -r line'; echo $?", {}, {"1"}, {}, 0, std::nullopt},
        {"arguments arrive unchanged, never through a shell", "printf '%s\\n' \"$@\"",
         {"a b", "$HOME", "*", "", "q'\""}, {"a b", "$HOME", "*", "", "q'\""}, {}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = start_shell(c.script, c.arguments);
        ASSERT_TRUE(child);
        const CollectedEvents events = collect(*child);
        EXPECT_EQ(events.stdout_pieces, c.stdout_pieces);
        EXPECT_EQ(events.stderr_pieces, c.stderr_pieces);
        EXPECT_TRUE(events.facility_errors.empty());
        ASSERT_TRUE(events.terminated);
        EXPECT_EQ(events.terminated->exit_code, c.exit_code);
        EXPECT_EQ(events.terminated->signal, c.signal);
        EXPECT_FALSE(events.event_after_termination);
        // Once the termination has been delivered, asking again gives no event.
        EXPECT_FALSE(child->next_event());
    }
}

TEST(ChildProcess, DeliversEachLineWhileTheChildStillRuns) {
    TempDir dir;
    const auto flag = dir.path() / "go";
    // The child only writes its second line after the test has seen the first one; a
    // stream that held lines back would make it give up waiting and say so.
    auto child = start_shell(
        "echo ready; i=0; while [ ! -e \"$1\" ]; do i=$((i+1)); [ $i -gt 600 ] && { echo gave-up >&2; exit 1; };"
        " sleep 0.05; done; echo seen >&2",
        {flag.string()});
    ASSERT_TRUE(child);
    // Reads a single event and does not use collect(), which would wait for the end of a child
    // that is itself waiting for the flag file.
    auto first = child->next_event();
    ASSERT_TRUE(first);
    ASSERT_TRUE(std::holds_alternative<StdoutPiece>(*first));
    EXPECT_EQ(std::get<StdoutPiece>(*first).bytes, "ready");
    // Only the existence of the file matters to the child. It looks every 0.05 seconds, up to 600
    // times, so it waits about 30 seconds before giving up.
    std::ofstream(flag).put('x');
    const CollectedEvents rest = collect(*child);
    EXPECT_EQ(rest.stderr_pieces, std::vector<std::string>{"seen"});
    ASSERT_TRUE(rest.terminated);
    EXPECT_EQ(rest.terminated->exit_code, 0);
}

TEST(ChildProcess, InheritsEnvironmentAndWorkingDirectory) {
    ASSERT_EQ(::setenv("TOVRA_PROBE", "inherited value", 1), 0);
    auto child = start_shell("pwd; printf '%s\\n' \"$TOVRA_PROBE\"");
    ::unsetenv("TOVRA_PROBE");
    ASSERT_TRUE(child);
    const auto events = collect(*child);
    EXPECT_EQ(events.stdout_pieces,
              (std::vector<std::string>{std::filesystem::current_path().string(), "inherited value"}));

    // Overrides replace an inherited variable of the same name, once, and add new ones.
    ASSERT_EQ(::setenv("TOVRA_PROBE", "inherited value", 1), 0);
    auto overridden = start_child("/bin/sh", {"-c", "env | grep '^TOVRA_' | grep -v '^TOVRA_RUN=' | sort"},
                                  {{"TOVRA_PROBE", "new value"}, {"TOVRA_ADDED", "a=b"}});
    ::unsetenv("TOVRA_PROBE");
    ASSERT_TRUE(overridden);
    EXPECT_EQ(collect(**overridden).stdout_pieces,
              (std::vector<std::string>{"TOVRA_ADDED=a=b", "TOVRA_PROBE=new value"}));
}

TEST(ChildProcess, PassesNoDescriptorBeyondTheThreeStreams) {
    // A descriptor without close-on-exec, as a careless library would leave one.
    int bait[2];
    ASSERT_EQ(::pipe(bait), 0);
    // Prints each open descriptor with what it refers to. The one used for listing the folder is
    // already closed when it is looked up, so it raises an error and is skipped.
    const char* list_descriptors =
        "import os\n"
        "for fd in sorted(os.listdir('/proc/self/fd'), key=int):\n"
        "    try: print(fd, os.readlink('/proc/self/fd/' + fd))\n"
        "    except OSError: pass  # the descriptor that listed the folder\n";
    // env is named by its full path and finds python3 along PATH.
    auto child = start_child("/usr/bin/env", {"python3", "-c", list_descriptors});
    ::close(bait[0]);
    ::close(bait[1]);
    ASSERT_TRUE(child) << child.error();
    const auto events = collect(**child);
    // The two ends of the bait pipe would make this five if they were passed on.
    ASSERT_EQ(events.stdout_pieces.size(), 3u) << ::testing::PrintToString(events.stdout_pieces);
    for (int fd = 0; fd < 3; ++fd) {
        // Standard input is a pipe as well, not the terminal or file of the test program.
        EXPECT_TRUE(events.stdout_pieces[fd].starts_with(std::to_string(fd) + " pipe:")) << events.stdout_pieces[fd];
    }
}

// A program that cannot be run must make start_child itself fail, not give a handle whose child
// ends at once.
TEST(ChildProcess, StartFailureCarriesTheSystemText) {
    TempDir dir;
    // A proper script, but created without permission to execute, hence EACCES.
    std::ofstream(dir.path() / "plain-file") << "#!/bin/sh\necho never\n";
    std::ofstream(dir.path() / "garbage") << "\x7f" "not an executable format";
    // This one may be executed, but its content is no format the kernel knows. The expected
    // ENOEXEC also shows that it is not handed to a shell instead.
    std::filesystem::permissions(dir.path() / "garbage", std::filesystem::perms::owner_all);
    const struct {
        std::filesystem::path program;
        int error_number;
    } cases[] = {
        {dir.path() / "missing", ENOENT},
        {dir.path() / "plain-file", EACCES},
        {dir.path(), EACCES},
        {dir.path() / "garbage", ENOEXEC},
    };
    for (const auto& c : cases) {
        auto child = start_child(c.program, {});
        ASSERT_FALSE(child) << c.program;
        EXPECT_EQ(child.error(), os_error_text(c.error_number)) << c.program;
    }
    // Fixes the form of the text: the system's message, then the number in brackets.
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

TEST(ChildProcess, DestroyedEarlyStopsTheChildWithItsGroupAndReapsIt) {
    // A grandchild in the same group, which the destroyed handle cannot know of.
    auto child = start_shell("sleep 60 & echo $!; wait");
    ASSERT_TRUE(child);
    const auto pid = static_cast<pid_t>(child->pid());
    auto first = child->next_event();
    ASSERT_TRUE(first && std::holds_alternative<StdoutPiece>(*first));
    const pid_t grandchild = std::stoi(std::get<StdoutPiece>(*first).bytes);
    // The child leads a group named after its own process id, and the grandchild has joined it. If
    // the grandchild cannot be found, the default status makes the comparison fail.
    ASSERT_EQ(test_support::process_status(grandchild).value_or(test_support::ProcessStatus{}).group, pid);

    child.reset();
    // Reaped before the handle was gone, so neither a running child nor a zombie is left.
    EXPECT_FALSE(test_support::process_status(pid))
        << "state " << test_support::process_status(pid).value_or(test_support::ProcessStatus{}).state;
    // The grandchild is not a child of this process, so the handle cannot wait for its end; it may
    // take a moment to disappear.
    EXPECT_TRUE(test_support::eventually([&] { return test_support::living_members_of_group(pid).empty(); }))
        << ::testing::PrintToString(test_support::living_members_of_group(pid));
}

TEST(ChildProcess, StartsWithEverySignalAtItsDefaultAndNoneBlocked) {
    // The starting thread blocks a signal and the process ignores SIGPIPE, as the hosts do. It
    // also ignores signal 32, which the C library keeps for itself and will not set, as a service
    // manager may hand it to us.
    struct sigaction ignore {};
    struct sigaction previous_pipe {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous_pipe), 0);
    // The layout the kernel itself expects on x86-64, needed because the C library's sigaction
    // refuses signal 32.
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask;
    } kernel_ignore{SIG_IGN, 0, nullptr, 0}, kernel_previous{};
    // The last argument is the size of the signal mask, eight bytes here; the kernel refuses any
    // other size than its own.
    ASSERT_EQ(::syscall(SYS_rt_sigaction, 32, &kernel_ignore, &kernel_previous, sizeof kernel_ignore.mask), 0);
    sigset_t blocked;
    sigset_t previous_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    // A blocked or ignored signal stays so across exec. Passed on, SIGTERM (15) would show as 4000
    // in SigBlk, and SIGPIPE (13) with signal 32 as 80001000 in SigIgn, since signal n is bit n-1.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask), 0);
    // grep reads its own status file, so the two lines describe the child as it was started.
    auto child = start_child("/bin/grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"});
    ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    ::sigaction(SIGPIPE, &previous_pipe, nullptr);
    ::syscall(SYS_rt_sigaction, 32, &kernel_previous, nullptr, sizeof kernel_previous.mask);
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(collect(**child).stdout_pieces,
              (std::vector<std::string>{"SigBlk:\t0000000000000000", "SigIgn:\t0000000000000000"}));
}

TEST(ChildProcess, DiesWithTheThreadThatStartedIt) {
    // What makes a child end when the application dies, however it dies: the kernel sends it
    // SIGKILL once its starting thread is gone. (The worker threads live as long as the process.)
    std::unique_ptr<ChildProcess> child;
    // join() returns only when the starting thread has ended, while the handle lives on in the
    // test. A child that survived would print its word after the sleep.
    std::thread([&child] { child = start_shell("sleep 30; echo outlived"); }).join();
    ASSERT_TRUE(child);
    const auto events = collect(*child);
    EXPECT_TRUE(events.stdout_pieces.empty()) << ::testing::PrintToString(events.stdout_pieces);
    ASSERT_TRUE(events.terminated);
    EXPECT_EQ(events.terminated->signal, SIGKILL);
}

TEST(ProcessGroup, KillStopsTheChildAndEverythingItStarted) {
    TempDir dir;
    // The engine starts a sleeper, reports its process id on stdout and then sleeps itself, so two
    // processes of the group are alive when it is killed.
    test_support::install_fake_engine(dir.path(),
                                      nlohmann::json::parse(R"({"download": [{"spawn_sleeper": 30}, {"sleep": 30}]})"));
    auto started = start_child(dir.path() / "yt-dlp", {"https://youtu.be/x"});
    ASSERT_TRUE(started) << started.error();
    ChildProcess& child = **started;
    const auto pid = static_cast<pid_t>(child.pid());

    CollectedEvents events;
    // Events other than stdout may come first and are recorded too. If the stream ends before the
    // line arrives, the check inside stops the test.
    while (events.stdout_pieces.empty()) {
        auto event = child.next_event();
        ASSERT_TRUE(event);
        test_support::record(events, std::move(*event));
    }
    ASSERT_TRUE(events.stdout_pieces[0].starts_with("sleeper ")) << events.stdout_pieces[0];
    // "sleeper " is eight characters long, so "sleeper 4242" leaves 4242.
    const pid_t sleeper = std::stoi(events.stdout_pieces[0].substr(8));
    EXPECT_EQ(::getpgid(pid), pid);
    // Both processes are in the group that bears the child's id, which is why that id is enough to
    // stop them together.
    EXPECT_EQ(::getpgid(sleeper), pid);

    ASSERT_TRUE(kill_process_group(static_cast<std::uint32_t>(pid)));
    // The sleeper shares the pipes, so the stream ends only once it is gone as well; had it
    // survived, it would announce that it slept its time out.
    events = collect(child, std::move(events));
    EXPECT_EQ(events.stdout_pieces.size(), 1u) << ::testing::PrintToString(events.stdout_pieces);
    ASSERT_TRUE(events.terminated);
    EXPECT_EQ(events.terminated->exit_code, std::nullopt);
    EXPECT_EQ(events.terminated->signal, SIGKILL);
}

// The tool has ended, but a process it started still holds its output open: the stream ends
// a short grace later with the tool's own exit, and whatever of its group is left is stopped.
// Output written meanwhile still arrives; a stray that left the group cannot hold the end up.
TEST(ProcessGroup, AStrayHoldingTheOutputOfAnEndedToolGetsAShortGraceThenIsStopped) {
    const struct {
        const char* name;
        std::string script;
        std::vector<std::string> stdout_pieces;
        bool stray_in_group;
    } cases[] = {
        {"a silent stray", "echo done; (sleep 30; echo outlived) & exit 0", {"done"}, true},
        {"a stray that speaks during the grace", "echo done; (sleep 0.3; echo late; sleep 30; echo outlived) & exit 0",
         {"done", "late"}, true},
        {"a stray in a session of its own", "echo done; setsid sh -c 'echo $$ >&2; exec sleep 30' & exit 0", {"done"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        auto child = start_shell(c.script);
        ASSERT_TRUE(child);
        const auto group = static_cast<pid_t>(child->pid());
        const auto events = collect(*child);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_LT(took, std::chrono::seconds(3)) << "the stray's 30 s were waited out";
        EXPECT_EQ(events.stdout_pieces, c.stdout_pieces);
        ASSERT_TRUE(events.terminated);
        EXPECT_EQ(events.terminated->exit_code, 0) << "the tool's own exit";
        if (c.stray_in_group) {
            EXPECT_TRUE(test_support::eventually([&] { return test_support::living_members_of_group(group).empty(); }))
                << "nothing of the group is left";
        } else {
            ASSERT_EQ(events.stderr_pieces.size(), 1u);
            const pid_t stray = std::stoi(events.stderr_pieces[0]);
            const bool left = test_support::process_status(stray).has_value();
            EXPECT_FALSE(left) << "out of the group's reach, it goes with the run";
            if (left) ::kill(stray, SIGKILL);
        }
    }
}

TEST(ProcessGroup, AGroupThatIsGoneCountsAsStoppedButOwnAndSpecialGroupsAreRefused) {
    auto child = start_shell("exit 0");
    ASSERT_TRUE(child);
    const auto pid = child->pid();
    // Read to the end, so the child has finished before its group is looked for. Killing a group
    // that no longer exists must count as success, since a child can end just before it is
    // stopped.
    collect(*child);
    const auto gone = kill_process_group(pid);
    EXPECT_TRUE(gone) << gone.error();

    // For the system's kill call, group 0 means the caller's own group and a target of -1 means
    // every process it may signal. These and the test's own group number must be refused before
    // any signal is sent, or the test would kill itself.
    for (const auto group : {0u, 1u, static_cast<std::uint32_t>(::getpgrp())}) {
        const auto refused = kill_process_group(group);
        ASSERT_FALSE(refused) << group;
        EXPECT_EQ(refused.error(), os_error_text(EINVAL));
    }
}

// The desktop's handler, double-forked by GLib, is adopted by us once its parent has gone,
// as we are the subreaper of what we start. Nobody waits for it: once it has ended, a later
// look reaps it, and no zombie stays behind.
TEST(Orphans, AHandlerAdoptedFromTheDesktopIsReapedOnceItHasEnded) {
    TempDir dir;
    const auto handler_script = dir.path() / "xdg-open";
    std::ofstream(handler_script) << "#!/bin/sh\necho $$ > \"$1.new\" && mv \"$1.new\" \"$1\"\n";
    std::filesystem::permissions(handler_script, std::filesystem::perms::owner_all);
    collect(*start_shell("exit 0"));

    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    ASSERT_EQ(::setenv("PATH", (dir.path().string() + ":" + path).c_str(), 1), 0);
    const auto pid_file = dir.path() / "handler.pid";
    const auto opened = open_with_default_handler(pid_file.string());
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(test_support::eventually([&] { return std::filesystem::exists(pid_file); }));
    pid_t handler = 0;
    std::ifstream(pid_file) >> handler;
    ASSERT_GT(handler, 1);
    ASSERT_TRUE(test_support::eventually([&] {
        const auto status = test_support::process_status(handler);
        return status && status->state == 'Z' && status->parent == ::getpid();
    })) << "the handler is ours once it has ended";

    // A first look finds it; one some seconds later, at the end of a run, reaps it.
    collect(*start_shell("exit 0"));
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    EXPECT_TRUE(test_support::process_status(handler)) << "not reaped at the first look";
    collect(*start_shell("exit 0"));
    EXPECT_FALSE(test_support::process_status(handler));
}

TEST(ExecutablePath, NamesThisTestProgram) {
    const auto path = executable_path();
    ASSERT_TRUE(path) << path.error();
    EXPECT_TRUE(path->is_absolute());
    // The name of the test program as it is built; renaming that program means changing it here as
    // well.
    EXPECT_EQ(path->filename(), "tovra_integration_tests");
}

}  // namespace
}  // namespace tovra::platform
