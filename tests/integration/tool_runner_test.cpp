/*
 * Runs real child processes to check how the engine and ffmpeg are located and how an engine's
 * output, errors and end are turned into results. The fixture gives each test a temporary
 * application folder, in which a test puts a scripted fake or a small shell script before the call
 * that runs it. engine_command says what to start; from there a test either reads the version
 * through engine_version, collects the whole output with run_to_completion, or follows the pieces
 * with start_streaming. Several tests then look past the return value, at recorded arguments,
 * elapsed time, files and the process table, to see what a run left behind.
 */
#include "supply/tool_runner.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/child_events.h"
#include "../support/data_home.h"
#include "../support/escapees.h"
#include "../support/fake_engine.h"
#include "../support/process_table.h"
#include "desktop/app_status.h"
#include "supply/managed_engine.h"
#include "platform/os_error.h"

namespace tovra {
namespace {

using nlohmann::json;
using test_support::TempDir;
using test_support::TestApp;

// What a version query is expected to pass to the engine, compared with the arguments the fake
// recorded.
const std::vector<std::string> version_arguments{"--ignore-config", "--version"};

// The member order matters: app is built from dir.path(), so dir has to be declared first, and it
// also outlives app on destruction.
class ToolRunner : public ::testing::Test {
protected:
    // Replaces the scenario of the fake in the same folder, so a table test can call this once per
    // case.
    void install(const json& version_steps) {
        test_support::install_fake_engine(dir.path(), {{"version", version_steps}});
    }

    TempDir dir;
    TestApp app{dir.path()};
};

TEST_F(ToolRunner, EngineVersionIsTheTrimmedDecodedOutput) {
    // The JSON sits in raw strings, so its escapes are decoded by the JSON parser and not by C++.
    // In the invalid UTF-8 case the bytes ff 31 2e 30 0a are a bad byte, "1.0" and a line feed:
    // the bad byte becomes U+FFFD (EF BF BD) and the line feed is trimmed. That expected literal
    // is split because "1" straight after \xBD would be read as another hex digit.
    const struct {
        const char* name;
        json steps;
        std::string expected;
    } cases[] = {
        {"line feed, carriage return and spaces", json::parse(R"([{"stdout": "2099.01.01\r\n  "}])"), "2099.01.01"},
        {"Unicode white space", json::parse(R"([{"stdout": "\u00a0\u3000 2023.03.04\u2028\u0085\n"}])"),
         "2023.03.04"},
        {"standard error does not matter on success",
         json::parse(R"([{"stderr": "WARNING: old\n"}, {"stdout": "2024.01.01\n"}])"), "2024.01.01"},
        {"inner line feeds survive", json::parse(R"([{"stdout": "a\n"}, {"stdout": "b"}])"), "a\nb"},
        {"invalid UTF-8 is replaced", json::parse(R"([{"stdout_hex": "ff312e300a"}])"), "\xEF\xBF\xBD" "1.0"},
        {"no output at all", json::array(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install(c.steps);
        const auto version = engine_version(app);
        // Has to be an ASSERT: the next line dereferences the result, and an ASSERT leaves the
        // test when there is none.
        ASSERT_TRUE(version) << to_json(version.error()).dump();
        EXPECT_EQ(*version, c.expected);
    }
    // The record is read once after the loop and covers the runs of all the cases, which share one
    // folder.
    for (const auto& run : test_support::fake_engine_runs(dir.path())) EXPECT_EQ(run, version_arguments);
}

TEST_F(ToolRunner, EngineVersionFailureCarriesStandardErrorUntrimmed) {
    // Printed output does not rescue a failed run: two cases print a good version and still fail.
    // Unlike the version, the details keep their spaces, so "ERROR: boom \n" comes back as it was,
    // and "  half" keeps its indent and gains a line feed. A run ended by a signal with nothing on
    // standard error gives empty details.
    const struct {
        const char* name;
        json steps;
        std::string details;
    } cases[] = {
        {"non-zero exit", json::parse(R"([{"stdout": "2099.01.01\n"}, {"stderr": "ERROR: boom \n"}, {"exit": 2}])"),
         "ERROR: boom \n"},
        {"unterminated last line gains a line feed", json::parse(R"([{"stderr": "  half"}, {"exit": 1}])"),
         "  half\n"},
        {"invalid UTF-8", json::parse(R"([{"stderr_hex": "ff0a"}, {"exit": 1}])"), "\xEF\xBF\xBD\n"},
        {"ended by a signal, whatever it printed", json::parse(R"([{"stdout": "2099.01.01\n"}, {"signal": 9}])"),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install(c.steps);
        const auto version = engine_version(app);
        ASSERT_FALSE(version) << *version;
        EXPECT_EQ(version.error(), make_error(errors::engine_missing, c.details));
    }
}

TEST_F(ToolRunner, EngineVersionWithoutAnEngineIsEngineMissingWithTheSystemText) {
    // Nothing was installed, so the folder holds no engine and starting it fails with ENOENT,
    // whose system text becomes the details.
    const auto version = engine_version(app);
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error(), make_error(errors::engine_missing, platform::os_error_text(ENOENT)));

    // Here the application folder itself is unknown, and the reason given for that takes the place
    // of the system text.
    const auto lost = engine_version(TestApp::without_directory("readlink failed"));
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error(), make_error(errors::engine_missing, "readlink failed"));
}

TEST_F(ToolRunner, ToolsAreLocatedInTheApplicationFolder) {
    // Locating does not look for the file: the folder is empty here, and both lookups still
    // succeed. A missing engine shows up when it is started.
    const auto command = engine_command(app);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->program, dir.path() / "yt-dlp");
    EXPECT_TRUE(command->arguments.empty());
    const auto ffmpeg = ffmpeg_location(app);
    ASSERT_TRUE(ffmpeg);
    // The result is the folder that holds ffmpeg, not the path of the program.
    EXPECT_EQ(*ffmpeg, dir.path());

    const auto lost = TestApp::without_directory("no parent");
    EXPECT_EQ(engine_command(lost).error(), make_error(errors::engine_missing, "no parent"));
    // Unlike the engine's error, this one does not carry the reason "no parent".
    EXPECT_EQ(ffmpeg_location(lost).error(), make_error(errors::ffmpeg_missing));
}

TEST_F(ToolRunner, AUsableManagedEngineComesBeforeTheBundledOne) {
    // Must come before the table below: the table calls managed_engine_path() while it is built,
    // the arrange functions call it later, and both have to see the same data home.
    test_support::ScopedDataHome home;
    install(json::parse(R"([{"stdout": "2099.01.01\n"}])"));
    const auto bundled = dir.path() / "yt-dlp";
    // Each engine prints a version of its own, so the version tells which one really ran. A
    // managed or previous engine has the bundled one as fallback; the bundled one has none. In the
    // last case the command still names the managed engine, but that cannot start, so the version
    // is the fallback's 2099.01.01.
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::filesystem::path program;
        std::optional<std::filesystem::path> fallback;
        std::string version;
    } cases[] = {
        {"none installed", [] {}, bundled, std::nullopt, "2099.01.01"},
        {"installed",
         [] { test_support::install_recorded_engine(managed_engine_path(), "#!/bin/sh\necho 2026.01.01\n"); },
         managed_engine_path(), bundled, "2026.01.01"},
        {"installed but changed since",
         [] {
             test_support::install_recorded_engine(managed_engine_path(), "#!/bin/sh\necho 2026.01.01\n");
             // Appending after the record was written leaves a file that no longer matches its
             // record, which rules the engine out although it would still run.
             std::ofstream(managed_engine_path(), std::ios::app) << "echo changed\n";
         },
         bundled, std::nullopt, "2099.01.01"},
        {"changed, with the one it replaced kept",
         [] {
             test_support::install_recorded_engine(previous_engine_path(), "#!/bin/sh\necho 2025.12.31\n");
             test_support::install_recorded_engine(managed_engine_path(), "#!/bin/sh\necho 2026.01.01\n");
             // Sets read permission alone, so the content still matches the record but the file
             // can no longer be executed.
             std::filesystem::permissions(managed_engine_path(), std::filesystem::perms::owner_read);
         },
         previous_engine_path(), bundled, "2025.12.31"},
        // Recorded and executable, but not a program the system can start.
        {"installed but not startable",
         [] { test_support::install_recorded_engine(managed_engine_path(), std::string("\x7f" "ELF\x02\x01\x01", 7)); },
         managed_engine_path(), bundled, "2099.01.01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before installed; otherwise its engine, or the previous one kept
        // beside it, could be chosen in this case.
        std::filesystem::remove_all(managed_engine_folder());
        c.arrange();
        const auto command = engine_command(app);
        ASSERT_TRUE(command) << to_json(command.error()).dump();
        EXPECT_EQ(command->program, c.program);
        EXPECT_EQ(command->fallback_program, c.fallback);
        const auto version = engine_version(app);
        ASSERT_TRUE(version) << to_json(version.error()).dump();
        EXPECT_EQ(*version, c.version);
    }
}

// yt-dlp finds the JavaScript runtime shipped beside the executable by its bare name.
TEST_F(ToolRunner, EngineChildrenSearchTheApplicationFolderFirst) {
    const auto command = engine_command(app);
    ASSERT_TRUE(command);
    const char* inherited = std::getenv("PATH");
    // Building a string from a null pointer is undefined, so the test stops here when PATH is not
    // set.
    ASSERT_NE(inherited, nullptr);
    EXPECT_EQ(command->environment,
              (std::vector<std::pair<std::string, std::string>>{{"PATH", dir.path().string() + ":" + inherited}}));

    // And the child really finds it there, ahead of any other on PATH.
    for (const auto& [name, script] : {std::pair{"yt-dlp", "#!/bin/sh\nexec deno \"$@\"\n"},
                                       std::pair{"deno", "#!/bin/sh\necho \"deno beside us: $*\"\n"}}) {
        // The temporary stream closes at the end of the statement, so the script is completely
        // written before its permissions change and it is run.
        std::ofstream(dir.path() / name) << script;
        std::filesystem::permissions(dir.path() / name, std::filesystem::perms::owner_all);
    }
    const auto output = run_to_completion(*command, version_query_limit);
    ASSERT_TRUE(output) << output.error();
    // The command has no arguments, so "$*" is empty and the space after the colon is the last
    // character before the line feed.
    EXPECT_EQ(output->stdout_bytes, "deno beside us: \n");
}

// The status's version query has a limit of its own: an engine that never answers makes it
// fail, as any failed version query does, and not hang.
TEST_F(ToolRunner, TheStatusGivesUpOnAnEngineThatNeverAnswers) {
    // Sleeps for 300 s, so that a status call that waited for the engine's own end would clearly
    // miss the time bound below.
    std::ofstream(dir.path() / "yt-dlp") << "#!/bin/sh\nsleep 300\n";
    std::filesystem::permissions(dir.path() / "yt-dlp", std::filesystem::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    const auto status = get_app_status(app);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(),
              make_error(errors::engine_missing,
                         "it did not end within " + std::to_string(version_query_limit.count()) + " s"));
    // The 5 s on top leave room for stopping the engine and for a busy machine.
    EXPECT_LT(took, version_query_limit + std::chrono::seconds(5));
}

TEST(RunToCompletion, EveryPieceIsFollowedByALineFeed) {
    // The first script writes "a\nb" without a final line feed and gets "a\nb\n" back, while the
    // carriage return in "x\r\n" survives. Two bare line feeds are two empty pieces and stay two,
    // and no output stays empty instead of becoming one line feed. A run killed by a signal keeps
    // what it printed but has no exit code.
    const struct {
        const char* script;
        std::string stdout_bytes;
        std::string stderr_bytes;
        std::optional<std::int32_t> exit_code;
    } cases[] = {
        {"printf 'a\\nb'; printf 'x\\r\\ny\\n' >&2; exit 5", "a\nb\n", "x\r\ny\n", 5},
        {"printf '\\n\\n'", "\n\n", "", 0},
        {"true", "", "", 0},
        {"printf out; kill -9 $$", "out\n", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const auto output = run_to_completion({"/bin/sh", {"-c", c.script}}, version_query_limit);
        ASSERT_TRUE(output) << output.error();
        EXPECT_EQ(output->stdout_bytes, c.stdout_bytes);
        EXPECT_EQ(output->stderr_bytes, c.stderr_bytes);
        EXPECT_EQ(output->exit_code, c.exit_code);
    }
    // A program that cannot be started is an error of the run itself, not an output with a failing
    // exit code.
    const auto missing = run_to_completion({"/nonexistent/yt-dlp", {"--version"}}, version_query_limit);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), platform::os_error_text(ENOENT));
}

// A run that prints without end is stopped at its output bound, however little time passed;
// output up to the bound is kept whole.
TEST(RunToCompletion, OutputPastItsBoundStopsTheRun) {
    const auto endless = run_to_completion({"/bin/sh", {"-c", "yes tovra"}}, version_query_limit, nullptr, 1 << 20);
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error(), "it printed more than 1048576 bytes");
    // One line that never ends reaches the bound too, once it is longer than a line may be.
    const auto one_line = run_to_completion({"/bin/sh", {"-c", "yes tovra | tr -d '\\n'"}}, version_query_limit,
                                            nullptr, platform::longest_line);
    ASSERT_FALSE(one_line);
    EXPECT_EQ(one_line.error(), "it printed more than " + std::to_string(platform::longest_line) + " bytes");
    const auto within = run_to_completion({"/bin/sh", {"-c", "yes 123456789 | head -n 1000"}}, version_query_limit,
                                          nullptr, 10000);
    ASSERT_TRUE(within) << within.error();
    // 1000 lines of nine digits and a line feed make exactly 10000 bytes, so line feeds count
    // towards the bound and reaching it is allowed. With a bound of 9999 the same output is
    // refused.
    EXPECT_EQ(within->stdout_bytes.size(), 10000u);
    const auto past = run_to_completion({"/bin/sh", {"-c", "yes 123456789 | head -n 1000"}}, version_query_limit,
                                        nullptr, 9999);
    EXPECT_FALSE(past);
}

// Metadata and version runs end soon after the engine does, even when a process it started
// still holds its output; that process does not survive the run.
TEST_F(ToolRunner, ARunEndsSoonAfterTheEngineEvenWhenAStrayHoldsItsOutput) {
    install(json::parse(R"([{"stdout": "2099.01.01\n"}, {"spawn_sleeper": 30}])"));
    auto command = engine_command(app);
    ASSERT_TRUE(command);
    // engine_command leaves the arguments empty, so the caller fills them in before the run.
    command->arguments = version_arguments;
    const auto started = std::chrono::steady_clock::now();
    const auto output = run_to_completion(*command, version_query_limit);
    // The limit lies well below the stray's 30 s, so a run that waited for its output to close
    // would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "the stray lives 30 s";
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->exit_code, 0);
    const auto sleeper_line = output->stdout_bytes.find("sleeper ");
    ASSERT_NE(sleeper_line, std::string::npos) << output->stdout_bytes;
    EXPECT_EQ(output->stdout_bytes.substr(0, sleeper_line), "2099.01.01\n");
    // "sleeper " is eight characters long, so the number starts there, and stoi stops at the line
    // feed after it.
    const pid_t sleeper = std::stoi(output->stdout_bytes.substr(sleeper_line + 8));
    // Polls, because a killed process may take a moment to vanish. State Z counts as ended: it has
    // stopped running and merely waits to be reaped.
    EXPECT_TRUE(test_support::eventually([&] {
        const auto status = test_support::process_status(sleeper);
        return !status || status->state == 'Z';
    })) << "the stray was stopped";
}

// A process the engine started that left its group (setsid, a double fork) is stopped with
// the version run, before the version is known, and does not stay behind as a zombie.
TEST_F(ToolRunner, NothingAVersionRunStartedOutlivesIt) {
    for (const auto& route : test_support::escape_routes) {
        SCOPED_TRACE(route.what);
        const auto written = dir.path() / "written";
        const auto pid_file = dir.path() / "escapee.pid";
        // Removed for each route, so that finding the file later proves that this route's escapee
        // wrote it and not the one before.
        std::filesystem::remove(written);
        install(json::array({test_support::escapee_step(route.how, written.string(), pid_file.string()),
                             {{"stdout", "2099.01.01\n"}}}));
        const auto version = engine_version(app);
        ASSERT_TRUE(version) << version.error().details.value_or("");
        EXPECT_EQ(*version, "2099.01.01");
        const pid_t escapee = test_support::read_pid(pid_file);
        // Rejects 0 and 1, which cannot be the escapee, before the checks below rely on the
        // number.
        ASSERT_GT(escapee, 1);
        ASSERT_TRUE(std::filesystem::exists(written)) << "the escapee was at work";
        // Asked once, without polling as for the stray above: the escapee must already be gone
        // when engine_version returns. The file that stops changing confirms it without relying on
        // the process number.
        EXPECT_TRUE(test_support::is_gone(escapee));
        EXPECT_FALSE(test_support::keeps_changing(written));
    }
}

TEST_F(ToolRunner, StreamingDownloadOfTheFakeWritesTheFileItReports) {
    test_support::install_fake_engine(dir.path());
    // The extension is left as a placeholder for the engine to fill in; the fake makes it "T
    // [i].mp4".
    const auto output = dir.path() / "out" / "T [i].%(ext)s";
    const std::vector<std::string> arguments{"--ignore-config", "--output", output.string(), "https://youtu.be/i"};
    auto command = engine_command(app);
    ASSERT_TRUE(command);
    command->arguments = arguments;
    auto child = start_streaming(*command);
    ASSERT_TRUE(child) << child.error();
    EXPECT_GT((*child)->pid(), 0u);

    const auto events = test_support::collect(**child);
    const auto final_file = dir.path() / "out" / "T [i].mp4";
    ASSERT_FALSE(events.stdout_pieces.empty());
    // Streamed pieces come without a line feed, unlike the bytes run_to_completion collects, so
    // the path can be compared as it is.
    EXPECT_EQ(events.stdout_pieces.back(), "TOVRA_FILE|" + final_file.string());
    EXPECT_TRUE(std::filesystem::is_regular_file(final_file));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "T [i].f137.mp4.part"));
    ASSERT_TRUE(events.terminated);
    EXPECT_EQ(events.terminated->exit_code, 0);
    // Exactly one run, with the arguments passed on unchanged and nothing added.
    EXPECT_EQ(test_support::fake_engine_runs(dir.path()), std::vector<std::vector<std::string>>{arguments});
}

TEST_F(ToolRunner, VersionQueriesMayRunSideBySide) {
    test_support::install_fake_engine(dir.path());
    // A future from std::async waits for its thread when destroyed, so even if an assertion below
    // leaves early, no query outlives the app it uses.
    std::vector<std::future<Result<std::string>>> queries;
    for (int i = 0; i < 4; ++i) {
        // Without std::launch::async the calls might be deferred and run one after another inside
        // get().
        queries.push_back(std::async(std::launch::async, [this] { return engine_version(app); }));
    }
    for (auto& query : queries) {
        const auto version = query.get();
        ASSERT_TRUE(version) << to_json(version.error()).dump();
        EXPECT_EQ(*version, "2099.01.01");
    }
}

}  // namespace
}  // namespace tovra
