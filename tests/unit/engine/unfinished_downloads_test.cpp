#include "engine/unfinished_downloads.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "../../support/fake_engine.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// A set, because a directory is listed in no fixed order; two listings can then be compared
// directly.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// A download's folder mid-run: its own temporary files among a stranger's look-alikes.
class UnfinishedDownload : public ::testing::Test {
protected:
    // The first three names are temporary files of "T [i]"; the other four must survive every
    // recovery and are listed again in strangers.
    void SetUp() override {
        for (const char* name : {"T [i].f137.mp4.part", "T [i].f140.m4a", "T [i].temp.mp4", "T [i] (2).mp4.part",
                                 "T [i] - full interview.mkv.part", "Earlier [i].mp4", "T [i].mp4.bak"}) {
            std::ofstream(downloads.path() / name) << "x";
        }
    }

    // Writes the record in a child process that then dies without ending the job, as a crash does.
    void record_and_crash(const fs::path& output_dir, const std::string& stem,
                          const std::optional<DownloadNames>& names = std::nullopt) {
        const pid_t child = ::fork();
        if (child == 0) {
            const auto record = record_unfinished_download(records_folder(), output_dir, stem, names);
            ::_exit(record ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the record could not be written";
    }

    // Not created in advance, so writing the first record also has to create the folder.
    fs::path records_folder() const { return data.path() / "unfinished-downloads"; }

    const std::set<std::string> strangers{"T [i] (2).mp4.part", "T [i] - full interview.mkv.part", "Earlier [i].mp4",
                                          "T [i].mp4.bak"};
    // Two separate folders keep the record files out of the listings of the downloads.
    TempDir data;
    TempDir downloads;
};

TEST_F(UnfinishedDownload, RecoveryRemovesOnlyTheCrashedJobsTemporaryFiles) {
    record_and_crash(downloads.path(), "T [i]");
    // Shows that the record outlived its process; without it the recovery below would have nothing
    // to act on.
    ASSERT_EQ(names_in(records_folder()).size(), 1u);
    recover_unfinished_downloads(records_folder());
    EXPECT_EQ(names_in(downloads.path()), strangers);
    EXPECT_TRUE(fs::is_empty(records_folder())) << "the record goes with the files";
}

// The record object lives to the end of the test, and that alone keeps its files from being
// deleted.
TEST_F(UnfinishedDownload, ARunningJobsRecordIsLeftAlone) {
    // Held here as a running job in another instance would hold it.
    const auto running = record_unfinished_download(records_folder(), downloads.path(), "T [i]");
    ASSERT_TRUE(running);
    const auto before = names_in(downloads.path());
    recover_unfinished_downloads(records_folder());
    EXPECT_EQ(names_in(downloads.path()), before);
    EXPECT_EQ(names_in(records_folder()).size(), 1u);
}

TEST_F(UnfinishedDownload, AJobThatEndsForgetsItsRecord) {
    { ASSERT_TRUE(record_unfinished_download(records_folder(), downloads.path(), "T [i]")); }
    // The returned record is already destroyed when the block closes, and its destructor has
    // removed the file.
    EXPECT_TRUE(fs::is_empty(records_folder()));
}

TEST_F(UnfinishedDownload, RecordsThatNoJobWroteAreDroppedWithoutDeleting) {
    fs::create_directories(records_folder());
    // A valid record is an absolute folder, a NUL, a stem and a NUL, with nothing after it. In
    // order, these are empty, without any NUL, without a stem, with a relative folder, with a
    // slash in the stem, and with text after the end. The strings are built with explicit lengths
    // because a plain literal would stop at its NUL.
    const std::string not_records[] = {
        "",
        downloads.path().string(),
        downloads.path().string() + std::string("\0", 1) + std::string("\0", 1),
        "relative" + std::string("\0", 1) + "T [i]" + std::string("\0", 1),
        downloads.path().string() + std::string("\0", 1) + "x/T [i]" + std::string("\0", 1),
        downloads.path().string() + std::string("\0", 1) + "T [i]" + std::string("\0", 1) + "more",
    };
    int n = 0;
    for (const auto& contents : not_records) {
        std::ofstream(records_folder() / ("download-" + std::to_string(n++)), std::ios::binary) << contents;
    }
    const auto before = names_in(downloads.path());
    recover_unfinished_downloads(records_folder());
    EXPECT_EQ(names_in(downloads.path()), before);
    // Broken records are removed as well, so they do not pile up or get read again at each start.
    EXPECT_TRUE(fs::is_empty(records_folder()));
}

TEST_F(UnfinishedDownload, LinksAmongTheRecordsAreNeverFollowed) {
    // A record a crashed job could have written, kept somewhere else.
    const TempDir elsewhere;
    // Well formed and held by nobody: if recovery followed a link to it, the three temporary files
    // would be deleted, and the listings below would show it.
    const std::string record =
        downloads.path().string() + std::string(1, '\0') + "T [i]" + std::string(1, '\0');
    std::ofstream(elsewhere.path() / "download-elsewhere", std::ios::binary) << record;
    const auto before = names_in(downloads.path());

    // The records folder itself is a link to that place.
    fs::create_directory_symlink(elsewhere.path(), records_folder());
    recover_unfinished_downloads(records_folder());
    EXPECT_EQ(names_in(downloads.path()), before);
    EXPECT_EQ(names_in(elsewhere.path()), std::set<std::string>{"download-elsewhere"});
    // Writing is refused too, since it would put a file in a place the link chose.
    EXPECT_FALSE(record_unfinished_download(records_folder(), downloads.path(), "T [i]"))
        << "a record written through the link";
    EXPECT_EQ(names_in(elsewhere.path()), std::set<std::string>{"download-elsewhere"});
    // Removes only the link, not the folder behind it, so the same record serves the second half.
    fs::remove(records_folder());

    // A real folder whose entry is a link to that record.
    fs::create_directory(records_folder());
    // Now the folder is real and only the entry is a link. The target must be neither obeyed nor
    // deleted.
    fs::create_symlink(elsewhere.path() / "download-elsewhere", records_folder() / "download-link");
    recover_unfinished_downloads(records_folder());
    EXPECT_EQ(names_in(downloads.path()), before);
    EXPECT_EQ(names_in(elsewhere.path()), std::set<std::string>{"download-elsewhere"});
}

// A stem is taken only if the folder and the stem both match and a living job other than the
// caller holds the record.
TEST_F(UnfinishedDownload, AStemIsTakenWhileSomebodyElseHoldsItsRecord) {
    EXPECT_FALSE(stem_held_elsewhere(records_folder(), downloads.path(), "T [i]")) << "no records folder yet";
    record_and_crash(downloads.path(), "T [i]");
    EXPECT_FALSE(stem_held_elsewhere(records_folder(), downloads.path(), "T [i]")) << "its owner is gone";
    // The crashed job's record is still there, so two records now name the same folder and stem.
    const auto running = record_unfinished_download(records_folder(), downloads.path(), "T [i]");
    ASSERT_TRUE(running);
    EXPECT_TRUE(stem_held_elsewhere(records_folder(), downloads.path(), "T [i]"));
    // The caller passes its own record to have it left out; otherwise each job would find its own
    // stem taken.
    EXPECT_FALSE(stem_held_elsewhere(records_folder(), downloads.path(), "T [i]", &*running)) << "our own";
    EXPECT_FALSE(stem_held_elsewhere(records_folder(), downloads.path(), "T [i] (2)"));
    EXPECT_FALSE(stem_held_elsewhere(records_folder(), data.path(), "T [i]")) << "another folder";

    // The crashed job's files share the running job's stem: they wait for a later start.
    const auto files = names_in(downloads.path());
    recover_unfinished_downloads(records_folder());
    EXPECT_EQ(names_in(downloads.path()), files);
    // Both records stay. The crashed job's must outlast this recovery, or a later start would no
    // longer know about its files.
    EXPECT_EQ(names_in(records_folder()).size(), 2u);
}

// A process that dies while it writes its record leaves it under its hidden name. Such a
// record goes once it is a minute old and nobody holds it; one that is being written now stays.
TEST_F(UnfinishedDownload, AHiddenRecordLeftHalfWrittenGoesOnceItIsStaleAndFree) {
    fs::create_directories(records_folder());
    const auto make = [&](const std::string& name, bool stale) {
        std::ofstream(records_folder() / name, std::ios::binary) << downloads.path().string() << '\0';
        if (stale) fs::last_write_time(records_folder() / name, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    };
    make(".download-Stale1", true);
    make(".download-Fresh1", false);
    make(".download-notes.txt", true);  // not a name a record is written under
    make(".download-Held01", true);
    // Held by a live process, as its writer holds it.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(release[1]);
        const int fd = ::open((records_folder() / ".download-Held01").c_str(), O_RDWR);
        char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)::write(ready[1], &byte, 1);
        (void)::read(release[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');

    recover_unfinished_downloads(records_folder());
    EXPECT_EQ(names_in(records_folder()),
              (std::set<std::string>{".download-Fresh1", ".download-notes.txt", ".download-Held01"}));
    EXPECT_EQ(names_in(downloads.path()).size(), 7u) << "no download's files were touched";

    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    recover_unfinished_downloads(records_folder());
    EXPECT_EQ(names_in(records_folder()), (std::set<std::string>{".download-Fresh1", ".download-notes.txt"}))
        << "its holder is gone";
    for (int fd : {ready[0], ready[1], release[0]}) ::close(fd);
}

// A kill while FFmpeg converts the sound leaves its source and its half-written output under the
// stem's plain names. The record says which of those names were there before the download; the
// rest with a media extension are its own, unless the target is the only one left: then the
// conversion was over and only the answer was lost. A record that says nothing of them
// (written before records did) costs only the temporary names.
TEST_F(UnfinishedDownload, AConversionKilledMidwayLeavesNothingOfItsOwn) {
    const DownloadNames names{"T [i].m4a", {"T [i].mp4"}};
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::optional<DownloadNames> names;
        std::set<std::string> left;
    } cases[] = {
        {"mid-conversion", {"T [i].webm", "T [i].m4a", "T [i].f140.m4a.part"}, names,
         {"T [i].mp4", "T [i].txt", "T [i].opus"}},
        {"before the conversion", {"T [i].webm"}, names, {"T [i].mp4", "T [i].txt", "T [i].opus"}},
        {"the conversion over", {"T [i].m4a"}, names, {"T [i].mp4", "T [i].txt", "T [i].opus", "T [i].m4a"}},
        {"an older record", {"T [i].webm", "T [i].m4a", "T [i].f140.m4a.part"}, std::nullopt,
         {"T [i].mp4", "T [i].txt", "T [i].opus", "T [i].webm", "T [i].m4a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir folder;
        for (const auto& name : c.files) std::ofstream(folder.path() / name) << "x";
        for (const char* name : {"T [i].mp4", "T [i].txt"}) std::ofstream(folder.path() / name) << "earlier";
        fs::create_symlink(folder.path() / "T [i].mp4", folder.path() / "T [i].opus");
        record_and_crash(folder.path(), "T [i]", c.names);
        recover_unfinished_downloads(records_folder());
        EXPECT_EQ(names_in(folder.path()), c.left);
        EXPECT_TRUE(fs::is_empty(records_folder()));
    }
}

// A folder at the lock's name is nobody's lock: the turn is not had, and the folder stays.
TEST_F(UnfinishedDownload, AFolderAtTheNamingLockStays) {
    fs::create_directories(data.path() / "naming.lock" / "inner");
    std::ofstream(data.path() / "naming.lock" / "inner" / "letter.txt") << "mine";
    EXPECT_FALSE(hold_naming_turn(records_folder()));
    EXPECT_TRUE(fs::exists(data.path() / "naming.lock" / "inner" / "letter.txt"));
}

TEST(RecoverUnfinishedDownloads, AMissingRecordsFolderIsNothingToDo) {
    // There is no result to compare: the test passes if the call returns without throwing.
    recover_unfinished_downloads("/nonexistent/tovra/unfinished-downloads");
}

}  // namespace
}  // namespace tovra
