#include "engine/file_naming.h"

#include <fstream>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "../../support/fake_engine.h"

namespace tovra {
namespace {

using test_support::TempDir;

// Forbidden and control characters become spaces, runs of white space shrink to one, and the ends
// lose spaces and dots: "My:Video / Best?" becomes "My Video Best". The device name check comes
// after that, which is why "CON." ends as "_CON". If nothing is left, the name is "video".
TEST(SanitizeFileName, MakesPortableNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"My:Video / Best?", "My Video Best"},
        {"  ..hello..  ", "hello"},
        {"", "video"},
        {" . . ", "video"},
        {"a\tb\nc\x01" "d\x7f" "e\xC2\x85" "f\xC2\x9F" "g", "a b c d e f g"},
        {"\"*/:<>?\\|", "video"},
        // Every Unicode white space collapses, an Arabic title keeps its letters.
        {"\xE2\x80\x83" "فيديو\xC2\xA0\xC2\xA0" "جديد\xE3\x80\x80", "فيديو جديد"},
        {"con", "_con"}, {"Nul", "_Nul"}, {"COM7", "_COM7"}, {"lpt0", "_lpt0"},
        {"COM", "COM"}, {"COM10", "COM10"}, {"console", "console"}, {"CON.", "_CON"},
        {"\xFF" "bad", "\xEF\xBF\xBD" "bad"},
    };
    for (const auto& [title, expected] : cases) EXPECT_EQ(sanitize_file_name(title), expected) << title;
}

TEST(SanitizeFileName, DropsBidiControlsAndKeepsArabicWhole) {
    const std::pair<std::string, std::string> cases[] = {
        // The reversal trick reads as "abcexe.jpg" until the override goes.
        {"abc\u202Egpj.exe", "abcgpj.exe"},
        {"\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee", "abcde"},
        {"\u2066a\u2067b\u2068c\u2069d", "abcd"},
        {"a\u200Eb\u200Fc\u061Cd", "abcd"},
        // Removed before trimming: no hidden name, no device name, no stray space survives.
        {"\u200F.hidden", "hidden"},
        {"CON\u200E", "_CON"},
        {"name \u200F", "name"},
        {"\u202E\u2069", "video"},
        {"a \u2067 b", "a b"},
        // Arabic words keep their letters, joiners and spaces; only the marks between go.
        {"فيديو\u200F 2024 \u200Fجديد", "فيديو 2024 جديد"},
        {"\u2067مرحبا بالعالم\u2069 [abc]", "مرحبا بالعالم [abc]"},
        {"مي\u200Cخواهم", "مي\u200Cخواهم"},
        // Neighbours of the removed ranges stay.
        {"a\u200Db\u2065c\u202Fd", "a\u200Db\u2065c d"},
    };
    for (const auto& [title, expected] : cases) EXPECT_EQ(sanitize_file_name(title), expected) << title;
}

TEST(SanitizeFileName, CutsLongNamesOnWholeCharacters) {
    // The first limit is 140 characters.
    EXPECT_EQ(sanitize_file_name(std::string(150, 'a')), std::string(140, 'a'));
    // Character 140 is the space, so the cut leaves it at the end and it has to be trimmed once
    // more, giving 139.
    EXPECT_EQ(sanitize_file_name(std::string(139, 'a') + " b"), std::string(139, 'a')) << "trailing space after cut";
    // Dots are trimmed only before the cut, so one that the cut brings to the end remains.
    EXPECT_EQ(sanitize_file_name(std::string(139, 'a') + ".b"), std::string(139, 'a') + ".") << "dots stay";

    // Two bytes a letter: 90 letters fill 180 bytes, so 100 letters lose ten.
    std::string arabic;
    for (int i = 0; i < 100; ++i) arabic += "ب";
    // 100 letters are under the 140 character limit, so only the byte limit acts here.
    EXPECT_EQ(sanitize_file_name(arabic), arabic.substr(0, 180));
    // A three-byte character that would cross the limit is left out whole.
    EXPECT_EQ(sanitize_file_name(arabic.substr(0, 178) + "€x"), arabic.substr(0, 178));
}

TEST(DownloadBaseName, JoinsCleanedTitleAndId) {
    // The limit applies to the joined name, so a long title pushes the id out. 138 letters leave
    // room for " [" only; with 139 just the space fits, and it is trimmed away.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"My:Video / Best?", "abc123", "My Video Best [abc123]"},
        {"  ..hello..  ", "x", "hello [x]"},
        {"con", "id", "_con [id]"},
        {"", "id9", "video [id9]"},
        {std::string(138, 't'), "abc", std::string(138, 't') + " ["},
        {std::string(139, 't'), "abc", std::string(139, 't')},
        {std::string(150, 'a'), "abc", std::string(140, 'a')},
    };
    for (const auto& [title, id, expected] : cases) EXPECT_EQ(download_base_name(title, id), expected) << title;
}

// The number sorts the files in the list's order: as wide as the list's last number, at least
// two digits; ahead of the title, so a long title is cut before the number or the id is.
TEST(DownloadBaseName, NumbersAListInItsOrder) {
    const std::tuple<std::uint32_t, std::uint32_t, const char*> cases[] = {
        {1, 3, "01 - "}, {12, 12, "12 - "}, {7, 120, "007 - "}, {100, 100, "100 - "}, {5, 0, "05 - "}, {1234, 9, "1234 - "},
    };
    for (const auto& [number, count, expected] : cases) EXPECT_EQ(list_number_prefix(number, count), expected) << number;
    const std::string name = download_base_name(std::string(300, 'x'), "aaaaaaaaaa1", list_number_prefix(3, 40));
    EXPECT_TRUE(name.starts_with("03 - xxx")) << name;
}

// The id's mark finds an earlier download of the video under any number or counter, but not a
// stream fetched before a merge, a file of another kind, or a folder.
TEST(FileCarryingId, FindsOnlyAFinishedFileOfTheVideo) {
    const std::pair<const char*, bool> cases[] = {
        {"Talk [aaaaaaaaaa1].mp4", true},      {"01 - Talk [aaaaaaaaaa1].mp4", true},
        {"Talk [aaaaaaaaaa1] (2).mp4", true},  {"Talk [aaaaaaaaaa1]-new.mp4", true},
        {"Talk [aaaaaaaaaa1].f137.mp4", false}, {"Talk [aaaaaaaaaa1].mp4.part", false},
        {"Talk [aaaaaaaaaa1].m4a", false},     {"Talk [bbbbbbbbbb2].mp4", false},
    };
    for (const auto& [name, found] : cases) {
        TempDir folder;
        std::ofstream(folder.path() / name) << "x";
        EXPECT_EQ(file_carrying_id(folder.path(), "aaaaaaaaaa1", ".mp4").has_value(), found) << name;
    }
    TempDir folder;
    std::filesystem::create_directory(folder.path() / "Talk [aaaaaaaaaa1].mp4");
    EXPECT_FALSE(file_carrying_id(folder.path(), "aaaaaaaaaa1", ".mp4"));
}

TEST(UniqueOutputPath, SkipsEveryExistingName) {
    TempDir dir;
    EXPECT_EQ(unique_output_path(dir.path(), "T [i]", ".mp4"), dir.path() / "T [i].mp4");
    std::ofstream(dir.path() / "T [i].mp4");
    std::filesystem::create_directory(dir.path() / "T [i] (2).mp4");
    EXPECT_EQ(unique_output_path(dir.path(), "T [i]", ".mp4"), dir.path() / "T [i] (3).mp4");
    std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "T [i] (3).mp4");
    EXPECT_EQ(unique_output_path(dir.path(), "T [i]", ".mp4"), dir.path() / "T [i] (4).mp4") << "a dangling link is taken";
    EXPECT_EQ(unique_output_path(dir.path(), "T [i]", ".m4a"), dir.path() / "T [i].m4a") << "names go by the extension";
}

// A stem whose temporary files already lie in the folder is not free: a failed download
// would remove them as its own. Files of other stems that begin alike do not count.
TEST(UniqueOutputPath, SkipsAStemThatHasTemporaryFiles) {
    TempDir dir;
    for (const char* name : {"T [i].f137.mp4", "T [i] (2).mp4.part", "T [i] (3)-cut.mp4.part", "T [i] (33).temp"}) {
        std::ofstream(dir.path() / name);
    }
    EXPECT_EQ(unique_output_path(dir.path(), "T [i]", ".mp4"), dir.path() / "T [i] (3).mp4");
}

TEST(UniqueOutputPath, TheLastNameIsCheckedAndClaimedLikeEveryOther) {
    TempDir dir;
    std::ofstream(dir.path() / "b.mp4");
    for (int n = 2; n <= 9999; ++n) std::ofstream(dir.path() / ("b (" + std::to_string(n) + ").mp4"));
    std::vector<std::filesystem::path> asked;
    const auto accept = [&](const std::filesystem::path& path) {
        asked.push_back(path);
        return true;
    };
    EXPECT_EQ(unique_output_path(dir.path(), "b", ".mp4", accept), dir.path() / "b-new.mp4");
    EXPECT_EQ(asked, std::vector<std::filesystem::path>{dir.path() / "b-new.mp4"});

    EXPECT_EQ(unique_output_path(dir.path(), "b", ".mp4", [](const auto&) { return false; }), std::nullopt)
        << "claimed elsewhere";
    std::ofstream(dir.path() / "b-new.mp4.part");
    EXPECT_EQ(unique_output_path(dir.path(), "b", ".mp4"), std::nullopt) << "its temporary file lies there";
    std::filesystem::remove(dir.path() / "b-new.mp4.part");
    std::ofstream(dir.path() / "b-new.mp4");
    asked.clear();
    EXPECT_EQ(unique_output_path(dir.path(), "b", ".mp4", accept), std::nullopt) << "the user's own file";
    EXPECT_TRUE(asked.empty());
}

TEST(FileStemOf, DropsOnlyTheLastExtension) {
    EXPECT_EQ(file_stem_of("/d/My.Video [x] (2).mp4"), "My.Video [x] (2)");
    // A stem that is not valid UTF-8 is replaced as a whole by "video", unlike a title, where only
    // the bad byte is.
    EXPECT_EQ(file_stem_of(std::string("/d/\xFF.mp4")), "video");
}

}  // namespace
}  // namespace tovra
