/*
 * Checks the two functions that deal with whatever occupies a file name, using real entries in a
 * temporary folder. read_regular_file must return the contents or an error that tells why, and
 * clear_way_for_file must free the name unless a folder or a regular file holds it. The entries
 * include FIFOs and links, because the kind of entry decides the outcome as much as its contents
 * do.
 */
#include "platform/regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "../../support/fake_engine.h"

namespace tovra::platform {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// What may sit at a name the app reads: only a regular file within the limit is read, and
// nothing is waited on (a FIFO without a writer would block a plain open for good).
TEST(RegularFile, OnlyARegularFileWithinTheLimitIsRead) {
    const TempDir dir;
    std::ofstream(dir.path() / "record") << "{\"a\":1}";
    std::ofstream(dir.path() / "large") << std::string(100, 'x');
    fs::create_directory(dir.path() / "folder");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    // A link to a regular file is read through, so this row expects the same contents as the
    // record itself.
    fs::create_symlink(dir.path() / "record", dir.path() / "link");
    const struct {
        const char* name;
        std::optional<std::string> contents;
        std::string error_part{};
    } cases[] = {
        {"record", "{\"a\":1}"},
        {"link", "{\"a\":1}"},
        {"large", std::nullopt, "larger than 64 bytes"},
        {"folder", std::nullopt, "not a regular file"},
        {"fifo", std::nullopt, "not a regular file"},
        {"missing", std::nullopt, "No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit of 64 bytes lies between the 7 bytes of the record and the 100 of the large
        // file.
        const auto read = read_regular_file(dir.path() / c.name, 64);
        if (c.contents) {
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(*read, *c.contents);
        } else {
            ASSERT_FALSE(read);
            EXPECT_NE(read.error().find(c.error_part), std::string::npos) << read.error();
        }
    }
}

TEST(RegularFile, WhatIsInTheWayOfAFileIsClearedButAFolderAndAFileStay) {
    const TempDir dir;
    fs::create_directories(dir.path() / "folder" / "inner");
    std::ofstream(dir.path() / "folder" / "inner" / "file") << "x";
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    std::ofstream(dir.path() / "target") << "kept";
    fs::create_symlink(dir.path() / "target", dir.path() / "link");
    // A name with nothing at it counts as cleared, so callers need not look first.
    for (const char* name : {"fifo", "link", "missing"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(clear_way_for_file(dir.path() / name));
        // symlink_status looks at the link itself. A plain exists would follow it to the target,
        // which is still there, and report the name as taken.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / name)));
    }
    const auto folder = clear_way_for_file(dir.path() / "folder");
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().find("is a folder"), std::string::npos) << folder.error();
    EXPECT_TRUE(fs::exists(dir.path() / "folder" / "inner" / "file"));
    // Success here means only that nothing blocks a file at this name; the regular file stays. Its
    // text also shows that clearing the link above did not reach through to its target.
    ASSERT_TRUE(clear_way_for_file(dir.path() / "target"));
    std::ifstream target(dir.path() / "target");
    std::string text;
    target >> text;
    EXPECT_EQ(text, "kept");
}

}  // namespace
}  // namespace tovra::platform
