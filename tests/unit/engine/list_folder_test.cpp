/*
 * Checks on a real file system how list_folder turns a playlist title into one folder name under a
 * chosen parent. The tests cover the cleaning of the name, the choice between naming and making,
 * and the refusals. Each builds its own temporary tree, since the parent has to exist before the
 * call.
 */
#include "engine/list_folder.h"

#include <fstream>

#include <gtest/gtest.h>

#include "../../support/fake_engine.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;

// Whatever the title, the folder is one entry directly inside the chosen one, and nothing is
// made anywhere else.
TEST(ListFolder, AHostileTitleStaysOneNameInsideTheChosenFolder) {
    test_support::TempDir dir;
    const fs::path parent = dir.path() / "downloads";
    fs::create_directory(parent);
    // A slash becomes a space and dots and blanks at the front go, so "../../etc" passes through
    // ".. .. etc" to "etc". A title with nothing left becomes "video". Two cases end there, so the
    // second finds its folder already made and must still succeed.
    const std::pair<std::string, std::string> cases[] = {
        {"دروس C++", "دروس C++"},
        {"..", "video"},
        {"../../etc", "etc"},
        {"a/../../b", "a .. .. b"},
        {"/etc/passwd", "etc passwd"},
        {".hidden", "hidden"},
        {"  \u202Egpj.exe  ", "gpj.exe"},
        {"x\ny\tz", "x y z"},
        {"", "video"},
    };
    for (const auto& [title, name] : cases) {
        const auto made = list_folder(parent.string(), title, true);
        ASSERT_TRUE(made) << title;
        EXPECT_EQ(*made, parent / name) << title;
        EXPECT_TRUE(fs::is_directory(*made)) << title;
    }
    // Nothing beside the chosen folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ListFolder, NamesWithoutMakingAndKeepsAnExistingFolder) {
    test_support::TempDir dir;
    const auto named = list_folder(dir.path().string(), "قائمة", false);
    ASSERT_TRUE(named);
    EXPECT_EQ(*named, dir.path() / "قائمة");
    EXPECT_FALSE(fs::exists(*named));
    fs::create_directory(*named);
    // The unnamed stream closes at the end of the statement, so the file is on disk before the
    // next call.
    std::ofstream(*named / "kept.mp4") << "x";
    ASSERT_TRUE(list_folder(dir.path().string(), "قائمة", true));
    EXPECT_TRUE(fs::exists(*named / "kept.mp4"));
}

TEST(ListFolder, RefusesAMissingParentAndAnEntryThatIsNoFolderOfItsOwn) {
    test_support::TempDir dir;
    const fs::path outside = dir.path() / "outside";
    fs::create_directory(outside);
    const fs::path parent = dir.path() / "downloads";
    fs::create_directory(parent);
    std::ofstream(parent / "file");
    // The link leads to a real folder, and fs::is_directory follows links, so that check alone
    // would accept it.
    fs::create_directory_symlink(outside, parent / "link");
    // The length 2 keeps the NUL byte in the string. A system call would end the path there and
    // see the existing parent, so this has to be refused before one is made.
    for (const auto& [where, title] : {std::pair{(dir.path() / "missing").string(), std::string("x")},
                                       std::pair{parent.string() + std::string("\0x", 2), std::string("x")},
                                       std::pair{parent.string(), std::string("file")},
                                       std::pair{parent.string(), std::string("link")}}) {
        const auto made = list_folder(where, title, true);
        ASSERT_FALSE(made) << where << " " << title;
        EXPECT_EQ(made.error().code, "invalid_folder");
    }
    EXPECT_TRUE(fs::is_empty(outside));
}

}  // namespace
}  // namespace tovra
