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

struct NameCase {
    const char* name;
    bool temporary;
};

// The names a cancel or a failed download of "T [i]" may leave, and names that only look alike.
constexpr NameCase name_cases[] = {
    {"T [i].part", true},
    {"T [i].mp4.part", true},
    {"T [i].f137.mp4.part", true},
    {"T [i].f251-drc.webm.part", true},
    {"T [i].f137.mp4.part-Frag3", true},
    {"T [i].f137.mp4.part-Frag3.part", true},
    {"T [i].mp4.part-Frag12", true},
    {"T [i].part-Frag1.part", true},
    {"T [i].f137.mp4.ytdl", true},
    {"T [i].mp4.ytdl", true},
    {"T [i].ytdl", true},
    {"T [i].temp.mp4", true},
    {"T [i].f137.mp4", true},
    {"T [i].f140.m4a", true},
    {"T [i].f251-drc.webm", true},
    // The cover and the subtitles before they are embedded, and while they are fetched.
    {"T [i].webp", true},
    {"T [i].jpg", true},
    {"T [i].png", true},
    {"T [i].webp.part", true},
    {"T [i].ar.vtt", true},
    {"T [i].en-US.vtt.part", true},
    {"T [i].zh_Hans.srt", true},
    {"T [i].ar.srt.part", true},
    {"T [i] (2).jpg", false},
    {"T [i] (2).ar.vtt", false},
    {"T [i].ar.en.vtt", false},
    {"T [i].-ar.vtt", false},
    {"T [i].ar.ass", false},
    {"T [i].vtt.part.jpg", false},
    // Another download's or someone else's files beginning with the same text.
    {"T [i] (2).mp4.part", false},
    {"T [i] (2).f137.mp4.part", false},
    {"T [i] (2).f137.mp4", false},
    {"T [i] - full interview.mkv.part", false},
    {"T [i]x.part", false},
    {"T [i]", false},
    // The finished file and names with more or other parts than yt-dlp gives.
    {"T [i].mp4", false},
    {"T [i].final.mp4", false},
    {"T [i].temp", false},
    {"T [i].f137.mp4.bak", false},
    {"T [i].my.notes.part", false},
    {"T [i].f137.x.mp4.part", false},
    {"T [i].part-Fragx", false},
    {"T [i].part-Frag", false},
    {"T [i].f.mp4", false},
    {"T [i].f137-.mp4", false},
    {"T [i]..part", false},
    {"T [i].mp4.part.", false},
    {"T [i].mp-4.part", false},
    {"t [i].mp4.part", false},
    {"Other.part", false},
    // yt-dlp's endings on a document's extension: a stranger's file, whatever its stem.
    {"T [i].temp.docx", false},
    {"T [i].f1.txt", false},
    {"T [i].docx.part", false},
    {"T [i].f137.txt.part", false},
};

TEST(TemporaryFileName, OnlyTheExactStemWithAnEndingOfYtDlp) {
    for (const auto& [name, temporary] : name_cases) {
        EXPECT_EQ(is_temporary_file_name(name, "T [i]"), temporary) << name;
    }
    EXPECT_FALSE(is_temporary_file_name(".part", "")) << "an empty stem owns nothing";
    // Names a user's own pictures and subtitles may have: only a stem this application gives a
    // download owns them.
    const std::pair<const char*, bool> stems[] = {
        {"Holiday", false}, {"Holiday [x]", true}, {"Holiday [x] (12)", true}, {"Holiday [x]-new", true},
        {"Holiday [x] (2b)", false}, {"Holiday [x y]", false}, {"Holiday []", false}, {"[x]", false},
        {"Holiday [x] ()", false}, {"Holiday [x]-old", false},
    };
    for (const auto& [stem, owned] : stems) {
        for (const char* ending : {".jpg", ".webp", ".ar.vtt", ".en.srt.part"}) {
            EXPECT_EQ(is_temporary_file_name(std::string(stem) + ending, stem), owned) << stem << ending;
        }
        EXPECT_TRUE(is_temporary_file_name(std::string(stem) + ".mp4.part", stem)) << stem;
    }
}

TEST(RemovePartialFiles, DeletesOnlyTheStemsTemporaryRegularFiles) {
    test_support::TempDir dir;
    std::set<std::string> kept;
    for (const auto& [name, temporary] : name_cases) {
        std::ofstream(dir.path() / name) << "x";
        if (!temporary) kept.insert(name);
    }
    // Neither a folder nor a link is a temporary file, whatever its name.
    std::filesystem::create_directory(dir.path() / "T [i].f140.m4a.part");
    std::filesystem::create_symlink(dir.path() / "Other.part", dir.path() / "T [i].f140.m4a.ytdl");
    kept.insert({"T [i].f140.m4a.part", "T [i].f140.m4a.ytdl"});

    ASSERT_TRUE(remove_partial_files(dir.path(), "T [i]"));
    EXPECT_EQ(names_in(dir.path()), kept);
}

TEST(RemovePartialFiles, SaysWhyTheFolderCouldNotBeListed) {
    const auto missing = remove_partial_files("/nonexistent/tovra", "x");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("os error 2"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace tovra
