// The engine update against one-folder releases made here: a launcher at the top that runs a
// script in _internal/, served on 127.0.0.1 beside the single file, signed with a throw-away key;
// and hostile archives, each a newer, correctly signed release.

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/data_home.h"
#include "../support/fake_engine.h"
#include "../support/release_fixture.h"
#include "supply/tool_runner.h"
#include "supply/check_schedule.h"
#include "supply/managed_engine.h"
#include "supply/update_leftovers.h"
#include "supply/verified_update.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::executable_of;
using test_support::Release;
using test_support::TempDir;
using test_support::TestApp;
using test_support::write_file;

constexpr const char* bundled_version = "2023.03.04";
constexpr const char* old_version = "2026.01.01";
constexpr const char* new_version = "2026.02.02";

// PyInstaller's layout in small: the launcher finds its _internal/ beside itself and runs the
// program there, which must have kept its execute bit.
json one_folder_release(const std::string& version, std::uint64_t weight = 1 << 20) {
    const std::string launcher = "#!/bin/sh\nexec \"$(dirname \"$0\")/_internal/yt_dlp\" \"$@\"\n";
    const std::string program = "#!/bin/sh\n[ \"$2\" = --version ] && echo '" + version + "'\n";
    return json::array({
        {{"name", test_support::machine_executable()}, {"data", launcher}, {"mode", 0755}},
        {{"name", "_internal/yt_dlp"}, {"data", program}, {"mode", 0755}},
        {{"name", "_internal/base_library.zip"}, {"zeros", weight}},
    });
}

class OneFolderEngine : public test_support::SignedReleaseSuite<OneFolderEngine> {
protected:
    static void SetUpTestSuite() {
        SignedReleaseSuite::SetUpTestSuite();
        Release(root->path() / "old", *trusted)
            .publish_archive(test_support::make_zip(one_folder_release(old_version)), single_file(old_version));
        Release(root->path() / "new", *trusted)
            .publish_archive(test_support::make_zip(one_folder_release(new_version)), single_file(new_version));
    }
    void SetUp() override {
        write_file(app_dir.path() / "yt-dlp", "#!/bin/sh\necho " + std::string(bundled_version) + "\n");
        fs::permissions(app_dir.path() / "yt-dlp", fs::perms::owner_all);
    }

    // The single file beside the archive: never the one installed.
    static std::string single_file(const std::string& version) {
        return "#!/bin/sh\necho 'single file " + version + "'\n";
    }

    ReleaseSource source_for(const std::string& folder) const {
        return test_support::release_source(*server, folder, *trusted);
    }

    void install(const std::string& folder, const std::string& version) {
        const auto answer = install_verified_engine(app, source_for(folder));
        ASSERT_TRUE(answer) << to_json(answer.error()).dump();
        ASSERT_EQ(*answer, version);
    }

    void expect_engine_in_use(const fs::path& program, const std::string& version) const {
        const auto command = engine_command(app);
        ASSERT_TRUE(command) << to_json(command.error()).dump();
        EXPECT_EQ(command->program, program);
        const auto reported = engine_version(app);
        ASSERT_TRUE(reported) << to_json(reported.error()).dump();
        EXPECT_EQ(*reported, version);
    }

    static std::set<std::string> names_in(const fs::path& folder) {
        std::set<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder, ignored)) names.insert(entry.path().filename().string());
        return names;
    }

    // Nothing but the engine folder and its lock in the data folder, nothing in the engine
    // folder but the records and the folders they name.
    static void expect_only_the_engines() {
        const fs::path data = managed_engine_folder().parent_path().parent_path();
        EXPECT_EQ(names_in(data), (std::set<std::string>{"tovra"}));
        EXPECT_EQ(names_in(data / "tovra"), (std::set<std::string>{"engine", "engine.lock"}));
        const auto kept = test_support::kept_engine_folder_names();
        for (const auto& name : names_in(managed_engine_folder())) EXPECT_TRUE(kept.count(name)) << "left behind: " << name;
    }


    test_support::ScopedDataHome data_home;
    TempDir app_dir;
    TestApp app{app_dir.path()};
};


TEST_F(OneFolderEngine, TheFirstUpdateFetchesAndRunsTheOneFolderForm) {
    install("old", old_version);

    std::vector<std::string> asked;
    std::ifstream log(root->path() / "requests.log");
    for (std::string line; std::getline(log, line);) asked.push_back(line);
    EXPECT_EQ(asked, (std::vector<std::string>{"/old/SHA2-256SUMS", "/old/SHA2-256SUMS.sig",
                                               "/old/" + test_support::machine_asset()}));

    const auto record = read_engine_record(managed_engine_path());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->form, EngineForm::folder);
    EXPECT_EQ(record->folder, std::string("yt-dlp-") + old_version);
    const fs::path folder = managed_engine_folder() / record->folder;
    expect_engine_in_use(folder / test_support::machine_executable(), old_version);
    // The bits PyInstaller needs, and no more.
    EXPECT_EQ(fs::status(folder / "_internal" / "yt_dlp").permissions(), static_cast<fs::perms>(0755));
    EXPECT_EQ(fs::status(folder / "_internal" / "base_library.zip").permissions(), static_cast<fs::perms>(0644));
    EXPECT_EQ(fs::file_size(folder / "_internal" / "base_library.zip"), 1u << 20);
    expect_only_the_engines();
}

// A single-file engine installed before the one-folder form runs until the update; the
// newer one-folder release then replaces it, keeping it as the fallback, and the release after
// that keeps the one-folder engine it replaces.
TEST_F(OneFolderEngine, ANewerReleaseReplacesTheEngineAndKeepsTheOneItReplaced) {
    test_support::install_recorded_engine(managed_engine_path(), "#!/bin/sh\necho 2025.12.01\n", "2025.12.01");
    expect_engine_in_use(managed_engine_path(), "2025.12.01");

    install("old", old_version);
    expect_engine_in_use(executable_of(managed_engine_path()), old_version);
    EXPECT_EQ(read_engine_record(previous_engine_path())->form, EngineForm::single_file);
    EXPECT_EQ(test_support::read_text_file(previous_engine_path()), "#!/bin/sh\necho 2025.12.01\n");
    expect_only_the_engines();

    install("new", new_version);
    const fs::path old_executable = managed_engine_folder() / (std::string("yt-dlp-") + old_version) /
                                    test_support::machine_executable();
    expect_engine_in_use(executable_of(managed_engine_path()), new_version);
    EXPECT_EQ(executable_of(previous_engine_path()), old_executable);
    // The single file two engines back went with the switch.
    EXPECT_FALSE(fs::exists(previous_engine_path()));
    expect_only_the_engines();

    // The new engine damaged: the one it replaced takes over.
    std::ofstream(executable_of(managed_engine_path()), std::ios::app) << "# changed\n";
    expect_engine_in_use(old_executable, old_version);
}

// A single file that an earlier update installed is its release packaged otherwise: the
// archive of the same version replaces it. From then on the one-folder engine is the floor,
// and another archive of its version is a rebuild, refused.
TEST_F(OneFolderEngine, TheArchiveOfTheSingleFilesVersionReplacesItButNoRebuildOfItself) {
    test_support::install_recorded_engine(managed_engine_path(), "#!/bin/sh\necho " + std::string(old_version) + "\n",
                                          old_version);
    install("old", old_version);
    EXPECT_EQ(read_engine_record(managed_engine_path())->form, EngineForm::folder);
    expect_engine_in_use(executable_of(managed_engine_path()), old_version);

    Release(root->path() / "rebuilt", *trusted)
        .publish_archive(test_support::make_zip(one_folder_release(old_version, 2 << 20)));
    const auto answer = install_verified_engine(app, source_for("rebuilt"));
    ASSERT_FALSE(answer) << *answer;
    EXPECT_EQ(answer.error().code, errors::update_failed_unsafe.code);
    EXPECT_NE(answer.error().details.value_or("").find("the version of the engine in use, but its SHA-256 is"),
              std::string::npos)
        << answer.error().details.value_or("");
    expect_engine_in_use(executable_of(managed_engine_path()), old_version);
    expect_only_the_engines();
}

// An update killed while it unpacks leaves its half-written folder; the next start removes it
// and the engine in use still answers.
TEST_F(OneFolderEngine, AKilledUnpackLeavesNothingAfterTheNextStart) {
    install("old", old_version);
    // Heavy enough (under the limit) that the unpacking is seen under way.
    Release(root->path() / "heavy", *trusted)
        .publish_archive(test_support::make_zip(one_folder_release(new_version, 480ull << 20)));
    const TempDir scratch;
    write_file(scratch.path() / "key.asc", trusted->armored());
    const auto program = fs::path(TOVRA_BINARY_DIR) / "tests" / "tovra-test-update-once";
    auto out = test_support::stream_detail::make_pipe();
    const pid_t pid = test_support::stream_detail::spawn(
        {program.string(), source_for("heavy").base_url, (scratch.path() / "key.asc").string(), trusted->fingerprint(),
         app_dir.path().string()},
        out.write_end.get());
    out.write_end.reset();
    bool seen = false;
    // A bound on a wedged update, not a measurement.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!seen && std::chrono::steady_clock::now() < give_up) {
        for (const auto& name : names_in(managed_engine_folder())) {
            if (name.starts_with("yt-dlp.unpack-") && !names_in(managed_engine_folder() / name).empty()) seen = true;
        }
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGKILL);
    test_support::stream_detail::wait_exit(pid);
    ASSERT_TRUE(seen) << "the update never unpacked";

    remove_engine_update_leftovers();
    expect_only_the_engines();
    expect_engine_in_use(executable_of(managed_engine_path()), old_version);
}

std::string nested(const std::string& level, int times) {
    std::string name;
    for (int i = 0; i < times; ++i) name += level;
    return name;
}

// `files` files, each under a chain of `depth` folders of its own: few entries, many folders.
json folder_bomb(int files, int depth) {
    json entries = json::array();
    for (int i = 0; i < files; ++i) {
        entries.push_back({{"name", "b" + std::to_string(i) + "/" + nested("d/", depth - 1) + "f"}, {"data", "x"}});
    }
    return entries;
}

TEST_F(OneFolderEngine, HostileArchivesAreRefusedWithNothingWrittenOutside) {
    const std::string top = test_support::machine_executable();
    const TempDir outside;
    const std::string escaped_absolute = (outside.path() / "escaped-absolute").string();
    const json good = one_folder_release(new_version);
    const auto with = [&](json extra) {
        json entries = good;
        for (auto& entry : extra) entries.push_back(entry);
        return entries;
    };
    const struct {
        const char* name;
        json entries;
        std::string reason;
    } cases[] = {
        {"a name that climbs out", with({{{"name", "_internal/../../../../escaped-dotdot"}, {"data", "x"}}}),
         "climbs out"},
        {"an absolute name", with({{{"name", escaped_absolute}, {"data", "x"}}}), "is absolute"},
        {"a link to /etc and an entry through it",
         with({{{"name", "etc"}, {"type", "link"}, {"target", "/etc"}},
               {{"name", "etc/tovra-escaped"}, {"data", "x"}}}),
         "points outside the folder, to /etc"},
        {"a link out of the folder", with({{{"name", "_internal/up"}, {"type", "link"}, {"target", "../../.."}}}),
         "points outside the folder"},
        {"a link that climbs after descending",
         with({{{"name", "loop"}, {"type", "link"}, {"target", "_internal/../.."}}}), "points outside the folder"},
        {"an entry through a link inside the folder",
         with({{{"name", "lib"}, {"type", "link"}, {"target", "_internal"}}, {{"name", "lib/through"}, {"data", "x"}}}),
         "would be written through a link"},
        {"700 MB of zeros", with({{{"name", "_internal/zeros"}, {"zeros", 700'000'000}}}),
         "more than 512 MiB once unpacked"},
        {"30,000 entries", with({{{"many", 30'000}, {"prefix", "_internal/f"}}}), "more than 10000 entries"},
        {"200 files under 12,000 folders", with(folder_bomb(200, 60)), "more than 10000 entries, its folders counted"},
        {"a file 100 folders deep", with({{{"name", nested("d/", 100) + "f"}, {"data", "x"}}}),
         "deeper than 64 folders"},
        {"files under 32,000 nested folders", with({{{"name", nested("a/", 32'000) + "f"}, {"data", "x"}}}),
         "longer than 1024 bytes"},
        {"no executable at the top",
         json::array({{{"name", "bin/" + top}, {"data", "#!/bin/sh\necho 2026.02.02\n"}, {"mode", 0755}}}),
         "no regular file " + top + " at the top"},
        {"a link as the executable at the top",
         json::array({{{"name", "_internal/real"}, {"data", "#!/bin/sh\necho 2026.02.02\n"}, {"mode", 0755}},
                      {{"name", top}, {"type", "link"}, {"target", "_internal/real"}}}),
         "no regular file " + top + " at the top"},
        {"a device node", with({{{"name", "_internal/tty"}, {"type", "chr"}}}), "is a device"},
        {"a socket", with({{{"name", "_internal/socket"}, {"type", "sock"}}}), "is a socket"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScopedDataHome case_home;
        install("old", old_version);
        const std::string folder = "hostile-" + std::to_string(index++);
        Release(root->path() / folder, *trusted).publish_archive(test_support::make_zip(c.entries));
        const auto a_day_ago = std::chrono::system_clock::now() - std::chrono::hours(25);
        ASSERT_TRUE(record_check(managed_engine_path(), a_day_ago));
        ASSERT_TRUE(check_due(read_engine_record(managed_engine_path()), std::chrono::system_clock::now()));

        const auto answer = install_verified_engine(app, source_for(folder));

        ASSERT_FALSE(answer) << *answer;
        EXPECT_EQ(answer.error().code, errors::update_failed_unsafe.code);
        EXPECT_EQ(answer.error().message, errors::update_failed_unsafe.message);
        const std::string details = answer.error().details.value_or("");
        EXPECT_NE(details.find("unpack " + test_support::machine_asset() + ": "), std::string::npos) << details;
        EXPECT_NE(details.find(c.reason), std::string::npos) << details;
        expect_engine_in_use(executable_of(managed_engine_path()), old_version);
        expect_only_the_engines();
        // Refused is an answer like any other: the next automatic check is a day away.
        EXPECT_FALSE(check_due(read_engine_record(managed_engine_path()), std::chrono::system_clock::now()));
        EXPECT_FALSE(fs::exists(escaped_absolute));
        EXPECT_FALSE(fs::exists("/etc/tovra-escaped"));
    }
}

}  // namespace
}  // namespace tovra
