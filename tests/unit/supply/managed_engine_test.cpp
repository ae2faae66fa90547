/*
 * Checks where the managed engine and its predecessor are kept, when an engine's record is
 * accepted, and which engine is then chosen. Tests install a small shell script together with its
 * record, change one thing on disk and ask again. The fixture gives each test its own data home,
 * so the paths resolve below that folder. The last test covers records that point to an executable
 * inside a folder instead of standing beside the file itself.
 */
#include "supply/managed_engine.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "../../support/data_home.h"
#include "supply/release_files.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;

EngineRecord install(const fs::path& engine) {
    return test_support::install_recorded_engine(engine, "#!/bin/sh\necho 2026.01.01\n");
}

class ManagedEngine : public ::testing::Test {
protected:
    test_support::ScopedDataHome home;
};

TEST_F(ManagedEngine, LivesInTheDataFolderNamedByXdgDataHome) {
    EXPECT_EQ(managed_engine_path(), home.path() / "tovra" / "engine" / "yt-dlp");
    EXPECT_EQ(previous_engine_path(), home.path() / "tovra" / "engine" / "yt-dlp.previous");
    EXPECT_EQ(record_path(managed_engine_path()), home.path() / "tovra" / "engine" / "yt-dlp.json");
}

TEST_F(ManagedEngine, TheRecordReadsBackAsWritten) {
    const auto written = install(managed_engine_path());
    EXPECT_EQ(read_engine_record(managed_engine_path()), written);
    EXPECT_EQ(usable_engine_record(managed_engine_path()), written);
}

TEST_F(ManagedEngine, OnlyAnUnchangedRecordedExecutableIsUsable) {
    const fs::path engine = managed_engine_path();
    // The record must be parsed before the same path is opened for writing, since opening an
    // ofstream empties the file. The temporary stream is closed at the end of its statement, so
    // the edited record is on disk when the lambda returns.
    const auto edit_record = [&](const std::function<void(nlohmann::json&)>& edit) {
        std::ifstream in(record_path(engine));
        auto record = nlohmann::json::parse(in);
        edit(record);
        std::ofstream(record_path(engine)) << record.dump();
    };
    // Each damage runs on a fresh install, and usable tells whether a record must still be
    // returned afterwards.
    const struct {
        const char* name;
        std::function<void()> damage;
        bool usable;
    } cases[] = {
        {"as installed", [] {}, true},
        {"no record", [&] { fs::remove(record_path(engine)); }, false},
        {"a record that is not JSON", [&] { std::ofstream(record_path(engine)) << "{"; }, false},
        {"a record without its size", [&] { edit_record([](auto& r) { r.erase("size"); }); }, false},
        {"a record with a size of the wrong type", [&] { edit_record([](auto& r) { r["size"] = "12"; }); }, false},
        {"a longer file with the recorded time",
         [&] {
             // Appending moves the modification time, so the old one is put back. That leaves the
             // size, one byte more than recorded, as the only sign of the change.
             const auto time = fs::last_write_time(engine);
             std::ofstream(engine, std::ios::app) << "#";
             fs::last_write_time(engine, time);
         },
         false},
        {"the same size written again later",
         [&] {
             // The opposite of the longer file: the time moves two seconds forward while the
             // contents stay. Comparing the size with the record proves that the time alone makes
             // the engine unusable.
             const auto record = read_engine_record(engine);
             fs::last_write_time(engine, fs::last_write_time(engine) + std::chrono::seconds(2));
             EXPECT_EQ(fs::file_size(engine), record->size);
         },
         false},
        {"no execute permission", [&] { fs::permissions(engine, fs::perms::owner_read | fs::perms::owner_write); },
         false},
        {"execute permission for others only",
         [&] { fs::permissions(engine, fs::perms::owner_read | fs::perms::others_exec); }, true},
        {"no file", [&] { fs::remove(engine); }, false},
        {"a folder in its place",
         [&] {
             // The file has to go first, because create_directory does not replace a file with a
             // folder.
             fs::remove(engine);
             fs::create_directory(engine);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left behind, such as a missing record or a folder where the
        // engine belongs, so that no damage carries over.
        fs::remove_all(managed_engine_folder());
        install(engine);
        c.damage();
        EXPECT_EQ(usable_engine_record(engine).has_value(), c.usable);
    }
}

// The steps build on each other: nothing installed, only the previous engine, both, a changed
// current one, and finally no usable one. The order matters, as each expectation relies on the
// files left by the steps above it.
TEST_F(ManagedEngine, TheNewestUsableEngineIsChosen) {
    EXPECT_EQ(usable_managed_engine(), std::nullopt);
    install(previous_engine_path());
    EXPECT_EQ(usable_managed_engine(), previous_engine_path());
    install(managed_engine_path());
    EXPECT_EQ(usable_managed_engine(), managed_engine_path());
    // One more byte makes the current engine differ from its record, so the choice falls back to
    // the previous engine, which is still intact.
    std::ofstream(managed_engine_path(), std::ios::app) << "#";
    EXPECT_EQ(usable_managed_engine(), previous_engine_path());
    fs::remove(previous_engine_path());
    EXPECT_EQ(usable_managed_engine(), std::nullopt);
}


// A one-folder engine's record names a folder of the engine folder; a record naming anything
// else (a path, a climb) is no record, so a run never reaches outside that folder.
TEST_F(ManagedEngine, AFolderRecordStandsForTheExecutableAtTheTopOfItsFolder) {
    const fs::path engine = managed_engine_path();
    const fs::path executable = managed_engine_folder() / "yt-dlp-2026.01.01" / std::string(*machine_asset_name());
    // Installing at the executable's own path yields a record that fits that file. It is then
    // turned into a folder record and written for the engine path, where no file exists, so the
    // lookup has to go through the folder name.
    auto record = install(executable);
    record.form = EngineForm::folder;
    record.folder = "yt-dlp-2026.01.01";
    ASSERT_TRUE(write_engine_record(engine, record));
    EXPECT_EQ(read_engine_record(engine), record);
    EXPECT_EQ(engine_executable(engine, record), executable);
    EXPECT_EQ(usable_managed_executable(), executable);

    const struct {
        const char* name;
        // Held as JSON values so that a case can carry a wrong type, such as the number 2, or
        // null, which the loop turns into a missing key.
        nlohmann::json form;
        nlohmann::json folder;
    } refused[] = {
        {"a path", "folder", "yt-dlp-2026.01.01/../../outside"},
        {"a climb", "folder", ".."},
        {"another name", "folder", "bin"},
        {"no folder", "folder", nullptr},
        {"an unknown form", "tarball", "yt-dlp-2026.01.01"},
        {"a form that is no text", 2, "yt-dlp-2026.01.01"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // Starting from the accepted record means that only the form and folder can be the cause
        // of a refusal.
        std::ifstream in(record_path(engine));
        auto json = nlohmann::json::parse(in);
        json["form"] = c.form;
        if (c.folder.is_null()) {
            json.erase("folder");
        } else {
            json["folder"] = c.folder;
        }
        // The altered record goes to another path, which keeps the good one unchanged as the
        // starting point for the next case.
        const fs::path other = managed_engine_folder() / "other";
        std::ofstream(record_path(other)) << json.dump();
        EXPECT_EQ(read_engine_record(other), std::nullopt);
    }
}

}  // namespace
}  // namespace tovra
