#include "platform/file_lock.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "../../support/fake_engine.h"

namespace tovra::platform {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

TEST(FileLock, OneHolderAtATimeEvenWithinOneProcess) {
    const TempDir dir;
    const auto path = dir.path() / "update.lock";
    fs::create_directories(path / "in the way");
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

}  // namespace
}  // namespace tovra::platform
