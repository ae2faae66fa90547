#include "platform/file_lock.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "../../support/fake_engine.h"

namespace tovra::platform {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

TEST(FileLock, OneHolderAtATimeEvenWithinOneProcess) {
    const TempDir dir;
    const auto path = dir.path() / "update.lock";
    fs::create_symlink(dir.path() / "elsewhere", path);
    {
        auto first = try_lock_file(path);
        ASSERT_TRUE(first) << first.error();
        ASSERT_TRUE(*first);
        auto second = try_lock_file(path);
        ASSERT_TRUE(second) << second.error();
        EXPECT_FALSE(*second);
    }
    auto again = try_lock_file(path);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(*again);
}

// A folder at the lock's name is nobody's lock and may hold anybody's files.
TEST(FileLock, AFolderAtTheNameIsAnErrorAndStays) {
    const TempDir dir;
    const auto path = dir.path() / "naming.lock";
    fs::create_directories(path / "inner");
    std::ofstream(path / "inner" / "letter.txt") << "mine";
    const auto lock = try_lock_file(path);
    ASSERT_FALSE(lock);
    EXPECT_NE(lock.error().find(path.string() + " is a folder"), std::string::npos) << lock.error();
    EXPECT_TRUE(fs::exists(path / "inner" / "letter.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
}

}  // namespace
}  // namespace tovra::platform
