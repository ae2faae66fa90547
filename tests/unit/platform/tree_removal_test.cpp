/*
 * Checks that remove_tree deletes whatever sits at a name while leaving alone what links inside it
 * lead to. One table builds different entries at the same name and removes them in turn, with a
 * folder outside the victim as the witness. Further tests cover a tree too deep for one descriptor
 * or one path per level, and paths that do not name an entry of a folder.
 */
#include "platform/tree_removal.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "../../support/deep_tree.h"
#include "../../support/fake_engine.h"

namespace tovra::platform {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// Does not follow links, so a dangling link still counts as present; fs::exists on the path alone
// would call it gone.
bool present(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

// Whatever sits at the name goes, and nothing a link in it points to.
TEST(TreeRemoval, EverythingAtTheNameGoesAndNothingALinkReaches) {
    const TempDir dir;
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside / "inner");
    std::ofstream(outside / "kept") << "kept";
    const struct {
        const char* name;
        // The makers return void so that ASSERT macros can be used in them. Such a failure leaves
        // only the maker, and the loop still goes on to remove_tree.
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"a file", [](const fs::path& at) { std::ofstream(at) << "x"; }},
        {"a link to a folder", [&](const fs::path& at) { fs::create_directory_symlink(outside, at); }},
        {"a dangling link", [](const fs::path& at) { fs::create_symlink("/nonexistent", at); }},
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"a folder of files, folders and links",
         [&](const fs::path& at) {
             fs::create_directories(at / "a" / "b" / "c");
             std::ofstream(at / "a" / "b" / "c" / "file") << "x";
             std::ofstream(at / "a" / "file") << "x";
             fs::create_directory_symlink(outside, at / "a" / "b" / "out");
             fs::create_symlink(outside / "kept", at / "kept-link");
             ASSERT_EQ(::mkfifo((at / "a" / "fifo").c_str(), 0600), 0);
             const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string socket_path = (at / "s").string();
             // The strict comparison keeps one byte for the terminating NUL. string::copy does not
             // write one; it comes from the zeroed address.
             ASSERT_LT(socket_path.size(), sizeof address.sun_path);
             socket_path.copy(address.sun_path, socket_path.size());
             // Binding creates the socket's entry in the folder, and closing the descriptor does
             // not remove it, so the removal still meets a socket file.
             ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(sock);
         }},
        {"a folder without permissions of its own",
         [](const fs::path& at) {
             fs::create_directories(at / "closed" / "inside");
             // Without permissions an ordinary user can neither list nor enter this folder,
             // although it holds another one, so deleting its contents takes more than a plain
             // walk.
             fs::permissions(at / "closed", fs::perms::none);
         }},
        {"nothing", [](const fs::path&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one name, so an entry left behind by one would be in the way of the next.
        const fs::path at = dir.path() / "victim";
        c.make(at);
        const auto removed = remove_tree(at);
        ASSERT_TRUE(removed) << removed.error();
        EXPECT_FALSE(present(at));
        EXPECT_TRUE(fs::exists(outside / "inner"));
        EXPECT_TRUE(fs::exists(outside / "kept"));
    }
}

// Far deeper than the open-file limit allows descriptors, and than a path may be long.
TEST(TreeRemoval, ATreeDeeperThanTheOpenFileLimitGoes) {
    const TempDir dir;
    test_support::make_deep_tree(dir.path() / "deep", 100'000);
    std::ofstream(dir.path() / "neighbour") << "x";
    {
        // The limit object lives only in this block, after the tree was built. With 256
        // descriptors for 100,000 levels, holding one open per level would fail early.
        const test_support::ScopedOpenFileLimit limit(256);
        const auto removed = remove_tree(dir.path() / "deep");
        ASSERT_TRUE(removed) << removed.error();
    }
    EXPECT_FALSE(present(dir.path() / "deep"));
    EXPECT_TRUE(present(dir.path() / "neighbour"));
}

// These paths end in no entry name that could be taken out of a parent folder, so they are
// refused, and the temporary folder must still be there afterwards.
TEST(TreeRemoval, TheNameMustBeAnEntryOfAFolder) {
    const TempDir dir;
    for (const fs::path& path : {dir.path() / "..", dir.path() / ".", fs::path("/")}) {
        SCOPED_TRACE(path.string());
        EXPECT_FALSE(remove_tree(path));
    }
    EXPECT_TRUE(fs::exists(dir.path()));
}

}  // namespace
}  // namespace tovra::platform
