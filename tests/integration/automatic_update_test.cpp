/*
 * Runs the automatic engine update end to end in a temporary application folder and data home,
 * with small shell scripts standing in for engines. A test publishes a script as a release, calls
 * the update with a clock value of its choice, then checks three things: the outcome, the engine
 * record on disk and the requests the server logged. Publishing has to come before the update
 * call, since it also redirects the release source. Later calls in one test build on the engine
 * and record left by earlier ones.
 */
#include "engine/automatic_update.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/data_home.h"
#include "../support/fake_engine.h"
#include "../support/release_fixture.h"
#include "engine/job_state.h"
#include "supply/check_schedule.h"
#include "engine/engine_update.h"
#include "supply/managed_engine.h"
#include "supply/release_source.h"
#include "supply/tool_runner.h"
#include "shell/contract.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Release;
using test_support::TempDir;
using test_support::TestApp;
using test_support::write_file;

// The script ignores its arguments, so any run of it prints the version and nothing else.
std::string engine_script(const std::string& version) { return "#!/bin/sh\necho '" + version + "'\n"; }

// The automatic update against a release served on 127.0.0.1; each test publishes the
// release it needs in a folder of its own and points the update at it.
class AutomaticUpdateTest : public test_support::SignedReleaseSuite<AutomaticUpdateTest> {
protected:
    // Puts an old engine beside the application. It is what answers while no managed engine is
    // installed, and its version is lower than that of every release served here. A file just
    // written is not executable, hence the permissions.
    void SetUp() override {
        write_file(app_dir.path() / "yt-dlp", engine_script("2023.03.04"));
        fs::permissions(app_dir.path() / "yt-dlp", fs::perms::owner_all);
    }
    // The redirect is set through a free function and would outlive the fixture, so it is undone
    // after each test.
    void TearDown() override { redirect_release_source(official_release_source()); }

    // A release of `version` in its own folder, which the update then uses.
    std::string serve(const std::string& folder, const std::string& script) {
        Release(root->path() / folder, *trusted).publish(script);
        redirect_release_source(test_support::release_source(*server, folder, *trusted));
        return folder;
    }

    // Lists what was asked of one release, in order, with the folder cut off: for "first",
    // "/first/SHA2-256SUMS" becomes "SHA2-256SUMS", the 2 being the two slashes. The slash after
    // the folder keeps a name from matching a longer one that starts with it.
    std::vector<std::string> requests_of(const std::string& folder) const {
        std::vector<std::string> lines;
        std::ifstream log(root->path() / "requests.log");
        for (std::string line; std::getline(log, line);) {
            if (line.rfind("/" + folder + "/", 0) == 0) lines.push_back(line.substr(folder.size() + 2));
        }
        return lines;
    }

    // Taking the time as a parameter lets a test move a day ahead without sleeping.
    Result<AutomaticUpdate> automatic(std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) {
        return update_engine_automatically(app, state, now);
    }

    static void expect_outcome(const Result<AutomaticUpdate>& answer, std::string_view outcome,
                               const std::optional<std::string>& version) {
        // A failed ASSERT leaves only this helper, not the calling test; it is here so that an
        // error answer is never dereferenced below.
        ASSERT_TRUE(answer) << to_json(answer.error()).dump();
        EXPECT_EQ(answer->outcome, outcome);
        EXPECT_EQ(answer->version, version);
    }


    test_support::ScopedDataHome data_home;
    TempDir app_dir;
    // Built from app_dir's path, so it must stay declared after app_dir.
    TestApp app{app_dir.path()};
    RuntimeState state;
};


TEST_F(AutomaticUpdateTest, FirstStartInstallsTheEngineWithItsCheckTimeAndTellsHowFarItGot) {
    // The padding is one long shell comment: it makes the download bigger without changing what
    // the script prints.
    const std::string script = engine_script("2026.01.01") + std::string(300'000, '#') + "\n";
    const auto folder = serve("first", script);
    const auto archive_size = test_support::one_folder_archive(script).size();
    const auto before = std::chrono::system_clock::now();

    expect_outcome(automatic(), "installed", "2026.01.01");

    const auto record = read_engine_record(managed_engine_path());
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->checked_at);
    EXPECT_FALSE(check_due(record, before + 1s)) << *record->checked_at;
    EXPECT_EQ(requests_of(folder),
              (std::vector<std::string>{"SHA2-256SUMS", "SHA2-256SUMS.sig", test_support::machine_asset()}));

    // checking, then the download with its total from the first event on, then verifying.
    const auto& events = app.update_events;
    // Four events are the least that show progress: checking, two downloads, verifying. It also
    // guards front() and back() against an empty list.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), (EngineUpdateProgress{"checking", 0, std::nullopt}));
    EXPECT_EQ(events.back().stage, "verifying");
    std::uint64_t last = 0;
    // Skips the first and last event, checked above; with four events it visits 1 and 2.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].stage, "downloading");
        EXPECT_EQ(events[i].total, archive_size);
        EXPECT_GE(events[i].downloaded, last);
        last = events[i].downloaded;
    }
    EXPECT_EQ(last, archive_size);
    EXPECT_LE(events.size(), 110u) << "one event per piece would flood the page";
}

TEST_F(AutomaticUpdateTest, WithinADayNothingIsAskedAndAStaleCheckDownloadsOnlyWhatChanged) {
    const auto folder = serve("daily", engine_script("2026.01.01"));
    expect_outcome(automatic(), "installed", "2026.01.01");
    // The log only grows, so this count marks where the requests of the later calls begin.
    const auto asked = requests_of(folder).size();
    const auto now = std::chrono::system_clock::now();

    expect_outcome(automatic(now + 23h), "not_due", std::nullopt);
    EXPECT_EQ(requests_of(folder).size(), asked);

    // A day later the list is read again; the same asset is not fetched twice.
    expect_outcome(automatic(now + 25h), "unchanged", "2026.01.01");
    const auto after = requests_of(folder);
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(asked), after.end()),
              (std::vector<std::string>{"SHA2-256SUMS", "SHA2-256SUMS.sig"}));
    // ...and noted, so the next start within the day asks nothing.
    const auto record = read_engine_record(managed_engine_path());
    ASSERT_TRUE(record && record->checked_at);
    EXPECT_FALSE(check_due(record, std::chrono::system_clock::now() + 23h));
}

TEST_F(AutomaticUpdateTest, ARecordWithoutACheckTimeIsStaleAndANewerReleaseReplacesIt) {
    serve("stale-old", engine_script("2026.01.01"));
    expect_outcome(automatic(), "installed", "2026.01.01");
    auto record = *read_engine_record(managed_engine_path());
    record.checked_at.reset();
    ASSERT_TRUE(write_engine_record(managed_engine_path(), record));
    // The key must be absent from the file, not merely null.
    EXPECT_EQ(nlohmann::json::parse(test_support::read_text_file(record_path(managed_engine_path()))).count("checked_at"),
              0u);

    serve("stale-new", engine_script("2026.02.02"));
    expect_outcome(automatic(), "installed", "2026.02.02");
    EXPECT_EQ(engine_version(app).value(), "2026.02.02");
    // The replaced engine is kept with its own record at the previous path.
    EXPECT_EQ(read_engine_record(previous_engine_path())->version, "2026.01.01");
}

TEST_F(AutomaticUpdateTest, ADueCheckWaitsForTheRunningDownloadAndInstallsAfterIt) {
    const auto folder = serve("during-download", engine_script("2026.01.01"));
    {
        // The reservation lasts until the end of this block; its release is what lets the last
        // call install.
        auto download = state.reserve_download();
        ASSERT_TRUE(download);
        expect_outcome(automatic(), "waiting", std::nullopt);
        EXPECT_TRUE(requests_of(folder).empty());
        EXPECT_FALSE(usable_engine_record(managed_engine_path()));
    }
    expect_outcome(automatic(), "installed", "2026.01.01");
}

TEST_F(AutomaticUpdateTest, ARollbackIsRefusedOnBothPathsAndNotFetchedAgainWithinTheDay) {
    serve("rollback-current", engine_script("2026.02.02"));
    expect_outcome(automatic(), "installed", "2026.02.02");
    // Two kinds of rollback: a lower version, and the installed version number with different
    // content. The second would slip through if only a lower number were refused.
    const std::string rolled_back[] = {engine_script("2026.01.01"), engine_script("2026.02.02") + "# rebuilt\n"};
    int index = 0;
    for (const auto& script : rolled_back) {
        SCOPED_TRACE(index);
        const auto folder = serve("rollback-" + std::to_string(index++), script);
        // The button: refused, the engine stays.
        RuntimeState button_state;
        // The button path takes no time and asks the source even though a check was just made.
        const auto pressed = update_engine(app, button_state);
        ASSERT_FALSE(pressed);
        EXPECT_EQ(pressed.error().message, errors::update_failed_unsafe.message);
        EXPECT_NE(pressed.error().details.value_or("").find("2026.02.02"), std::string::npos);
        EXPECT_EQ(engine_version(app).value(), "2026.02.02");

        // The automatic path, a day later: refused alike, and the refusal counts as the day's check.
        const auto later = std::chrono::system_clock::now() + 25h;
        const auto automatic_answer = automatic(later);
        ASSERT_FALSE(automatic_answer);
        EXPECT_EQ(automatic_answer.error().message, errors::update_failed_unsafe.message);
        EXPECT_EQ(engine_version(app).value(), "2026.02.02");
        // Counted after the refusal, so an equal count below proves that the next call sent
        // nothing.
        const auto asked = requests_of(folder).size();
        expect_outcome(automatic(std::chrono::system_clock::now() + 1h), "not_due", std::nullopt);
        EXPECT_EQ(requests_of(folder).size(), asked);
    }
}

TEST_F(AutomaticUpdateTest, OfflineLeavesTheBundledEngineAndStaysDue) {
    auto source = test_support::release_source(*server, "nowhere", *trusted);
    source.base_url = "http://127.0.0.1:9/";  // the discard port: nothing listens
    redirect_release_source(source);
    const auto answer = automatic();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, errors::update_failed.code);
    // The details name the first file fetched, so the update failed there and not at a later step.
    EXPECT_NE(answer.error().details.value_or("").find("download SHA2-256SUMS"), std::string::npos);
    EXPECT_EQ(engine_version(app).value(), "2023.03.04");
    EXPECT_FALSE(usable_managed_engine());
    // Nothing was noted: the next start tries again instead of waiting a day.
    const auto again = automatic();
    // A "not_due" answer would be a success, so a second error shows that the update really tried
    // again.
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, errors::update_failed.code);
}

}  // namespace
}  // namespace tovra
