/*
 * Checks the two calls that decide whether a download may go into a folder: one works out the
 * bytes it needs, the other answers with the resolved folder or an error. The cases run against
 * real temporary folders, so links, permission bits and free space come from the file system
 * itself. Two helpers change state that belongs to the whole process: one the working folder,
 * which it restores, and one the user, which it changes only in a forked child. The space test
 * relies on the arithmetic pinned down by the first test.
 */
#include "engine/output_folder.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "../../support/fake_engine.h"

namespace tovra {
namespace {

// The floor under every answer: 200 MiB (200 * 1024 * 1024), asked for even when the estimate is
// missing or 0.
constexpr std::uint64_t base = 209715200;
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

TEST(RequiredBytes, AddsHalfTheTripledEstimateAndSaturates) {
    // The product is halved after tripling and rounds down: 3 gives 9 / 2 = 4. The largest value
    // is divisible by 3, so largest / 3 is the last estimate whose triple fits. One more would
    // wrap to a tiny figure; instead the product stays at the largest value, and the answer stops
    // growing at base + largest / 2.
    const std::pair<std::optional<std::uint64_t>, std::uint64_t> cases[] = {
        {std::nullopt, base},
        {0, base},
        {2, base + 3},
        {3, base + 4},
        {1000, base + 1500},
        {largest / 3 - 1, base + (largest / 3 - 1) * 3 / 2},
        {largest / 3, base + largest / 2},
        {largest / 3 + 1, base + largest / 2},
        {largest, base + largest / 2},
    };
    for (const auto& [estimate, expected] : cases) {
        EXPECT_EQ(required_bytes(estimate), expected) << (estimate ? std::to_string(*estimate) : "none");
    }
}

TEST(CheckOutputFolder, RefusesWhatIsNotAFolder) {
    test_support::TempDir dir;
    std::ofstream(dir.path() / "file.txt");
    // The last text holds a NUL followed by "x", and the explicit length 2 keeps both. Cut off at
    // the NUL, it would name the existing temporary folder and be accepted.
    for (const std::string& folder : {std::string(), (dir.path() / "missing").string(),
                                      (dir.path() / "file.txt").string(), dir.path().string() + std::string("\0x", 2)}) {
        const auto checked = check_output_folder(folder, std::nullopt);
        ASSERT_FALSE(checked) << folder;
        EXPECT_EQ(checked.error(), make_error(errors::invalid_folder));
    }
    EXPECT_EQ(*check_output_folder(dir.path().string(), std::nullopt), dir.path());
}

// Changes the working folder for one test and puts it back.
class WorkingFolder {
public:
    // The old folder is read in the initializer, before the body changes it; a relative path
    // resolved afterwards would start from the new folder.
    explicit WorkingFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

TEST(CheckOutputFolder, AnswersWithTheAbsoluteFolder) {
    test_support::TempDir dir;
    const auto folder = dir.path() / "videos";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory_symlink(folder, dir.path() / "link");
    // Declared after dir, so it is destroyed first: the process has left the folder before dir's
    // own destructor runs.
    WorkingFolder inside(folder);
    const std::string texts[] = {".", "./", "../videos", "../link", (dir.path() / "link").string()};
    for (const auto& text : texts) {
        const auto checked = check_output_folder(text, std::nullopt);
        ASSERT_TRUE(checked) << text << ": " << checked.error().code;
        // All five texts must give one and the same path, with dots and links resolved. An answer
        // that was only made absolute would still contain "link" or "..".
        EXPECT_EQ(*checked, std::filesystem::canonical(folder)) << text;
    }
}

// The check's error code, or "ok", as the unprivileged user sees it. As root (CI and this
// machine run as root, and root may write anywhere whatever the permission bits say) the check
// runs in a child process that first becomes "nobody".
std::string checked_as_unprivileged_user(const std::filesystem::path& folder) {
    const auto code_of = [&] {
        const auto checked = check_output_folder(folder.string(), std::nullopt);
        return checked ? std::string("ok") : checked.error().code;
    };
    if (::geteuid() != 0) return code_of();
    // The change of user cannot be undone, so only a child makes it, and the parent stays root for
    // the other tests.
    const pid_t child = ::fork();
    if (child == 0) {
        constexpr uid_t nobody = 65534;
        // Groups go first, because after setuid the process no longer has the right to change
        // them. Status 9 lies outside the three results below, so a failed change is never taken
        // for an answer of the check.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(9);
        const std::string code = code_of();
        ::_exit(code == "ok" ? 0 : code == "invalid_folder" ? 1 : 2);
    }
    int status = 0;
    // A failed fork is tested before waitpid, which would read -1 as "any child". A child killed
    // by a signal has no exit code to read, hence WIFEXITED.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "child failed";
    switch (WEXITSTATUS(status)) {
        case 0: return "ok";
        case 1: return "invalid_folder";
        case 2: return "other error";
        default: return "could not give up root";
    }
}

TEST(CheckOutputFolder, RefusesAFolderThatCannotTakeFiles) {
    test_support::TempDir dir;
    namespace fs = std::filesystem;
    // Mode 0755 lets the other user pass through the parent. Without it the open folder would be
    // out of reach as well, and the refusal below would prove nothing about the write bit.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const auto read_only = dir.path() / "read-only";
    const auto open = dir.path() / "open";
    fs::create_directory(read_only);
    fs::create_directory(open);
    // Mode 0555 takes the write bit from the owner too, so the refusal also holds when the tests
    // run as an ordinary user who owns the folder.
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // Set explicitly because the umask trims the mode that create_directory gives.
    fs::permissions(open, fs::perms::all);

    EXPECT_EQ(checked_as_unprivileged_user(read_only), "invalid_folder");
    EXPECT_EQ(checked_as_unprivileged_user(open), "ok");
    EXPECT_TRUE(fs::is_empty(open)) << "the check leaves nothing behind";
}

TEST(CheckOutputFolder, NamesBothFiguresWhenSpaceIsShort) {
    test_support::TempDir dir;
    // The largest estimate asks for base + largest / 2, a little over 2^63 bytes, which no real
    // disk has free.
    const auto refused = check_output_folder(dir.path().string(), largest);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "no_space");
    EXPECT_EQ(refused.error().message, errors::no_space.message);
    const std::string& details = *refused.error().details;
    // Only the start is compared here, since the free space differs between machines; the needed
    // figure is fixed and is checked in full.
    ASSERT_TRUE(details.starts_with("المتاح: ")) << details;
    EXPECT_TRUE(details.ends_with(" بايت، المطلوب تقديريًا: " + std::to_string(base + largest / 2) + " بايت"))
        << details;
}

}  // namespace
}  // namespace tovra
