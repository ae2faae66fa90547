#include "engine/partial_files.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "../../support/fake_engine.h"

namespace tovra {
namespace {

std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

class LeftoverFiles : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"T [i].f137.mp4.part", "T [i].f137.mp4.part-Frag3", "T [i].mp4.ytdl", "T [i].temp",
                                 "T [i] (2).mp4.part", "T [i].mp4", "T [i].f137.mp4", "T [i].f140.m4a",
                                 "T [i].f251-drc.webm", "T [i].temp.mp4", "t [i].mp4.part", "Other.part",
                                 "T [i].final.mp4", "T [i] (2).f137.mp4", "T [i].f137.mp4.bak"}) {
            std::ofstream(dir.path() / name) << "x";
        }
        std::filesystem::create_directory(dir.path() / "T [i].part");
        std::filesystem::create_symlink(dir.path() / "Other.part", dir.path() / "T [i].link.part");
    }
    test_support::TempDir dir;
};

TEST_F(LeftoverFiles, PartialFilesAreThoseOfTheStem) {
    remove_partial_files(dir.path(), "T [i]");
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"T [i].mp4", "T [i].f137.mp4", "T [i].f140.m4a", "T [i].f251-drc.webm",
                                     "T [i].temp.mp4", "t [i].mp4.part", "Other.part", "T [i].final.mp4",
                                     "T [i] (2).f137.mp4", "T [i].f137.mp4.bak", "T [i].part", "T [i].link.part"}));
}

TEST_F(LeftoverFiles, StreamFilesAreThoseOfExactlyTheStem) {
    remove_stream_files(dir.path(), "T [i]");
    for (const char* gone : {"T [i].f137.mp4", "T [i].f140.m4a", "T [i].f251-drc.webm", "T [i].temp.mp4"}) {
        EXPECT_FALSE(names_in(dir.path()).contains(gone)) << gone;
    }
    for (const char* kept : {"T [i].mp4", "T [i].final.mp4", "T [i] (2).f137.mp4", "T [i].f137.mp4.bak",
                             "T [i].f137.mp4.part"}) {
        EXPECT_TRUE(names_in(dir.path()).contains(kept)) << kept;
    }
}

TEST(RemovePartialFiles, MissingFolderIsIgnored) {
    remove_partial_files("/nonexistent/tovra", "x");
    remove_stream_files("/nonexistent/tovra", "x");
}

}  // namespace
}  // namespace tovra
