// Any title and id a page may send: the file name made of them is safe on every desktop file
// system, and the cleanup's rule for temporary names takes the job's own temporary files but
// never its finished file nor the files of a download with a longer name.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>
#include <unicode/utf8.h>

#include "core/text.h"
#include "engine/file_naming.h"
#include "engine/partial_files.h"

namespace {

[[noreturn]] void wrong(const char* what, const std::string& name) {
    std::fprintf(stderr, "%s: \"%s\"\n", what, name.c_str());
    std::abort();
}

bool is_bidi_control(UChar32 c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_reserved_device_name(std::string name) {
    for (char& c : name) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") return true;
    return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) && name[3] >= '0' && name[3] <= '9';
}

void check_safe(const std::string& name) {
    if (name.empty()) wrong("empty name", name);
    if (tovra::text::decode_utf8_lossy(name) != name) wrong("not UTF-8", name);
    if (name.size() > 180 || tovra::text::count_code_points(name) > 140) wrong("too long", name);
    if (name.front() == ' ' || name.front() == '.') wrong("hidden or padded", name);
    if (name.back() == ' ' || name.find("  ") != std::string::npos) wrong("loose spaces", name);
    if (is_reserved_device_name(name)) wrong("a device name", name);
    const auto* s = reinterpret_cast<const uint8_t*>(name.data());
    const auto length = static_cast<int32_t>(name.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) wrong("a control character", name);
        if (c < 0x80 && std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) != std::string_view::npos) {
            wrong("a reserved character", name);
        }
        if (is_bidi_control(c)) wrong("a bidi control", name);
        if (c != ' ' && tovra::text::is_white_space(static_cast<char32_t>(c))) {
            wrong("white space other than a space", name);
        }
    }
}

// Names yt-dlp and FFmpeg give a download's files before it is finished.
constexpr std::string_view temporary_endings[] = {
    ".part", ".mp4.part", ".f137.mp4.part", ".f251-drc.webm.part",  // downloads under way
    ".mp4.part-Frag3", ".mp4.part-Frag12.part", ".mp4.ytdl",           // fragmented downloads
    ".temp.mp4", ".f137.mp4", ".f140.m4a",                             // the merge and its inputs
};
// Another download's files: same title and id, a longer name.
constexpr std::string_view other_endings[] = {
    ".mp4", " (2).f137.mp4.part", " (2).mp4", " - full interview.mkv.part", "x.part", " .part",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string title = input.ConsumeRandomLengthString(size);
    const std::string id = input.ConsumeRemainingBytesAsString();

    check_safe(tovra::sanitize_file_name(title));
    const std::string base = tovra::download_base_name(title, id);
    check_safe(base);

    const std::string stem = tovra::file_stem_of(std::filesystem::path("/downloads") / (base + ".mp4"));
    if (stem != base) wrong("the stem is not the base name", base);
    for (const auto ending : temporary_endings) {
        if (!tovra::is_temporary_file_name(base + std::string(ending), stem)) {
            wrong("a temporary file missed", base + std::string(ending));
        }
    }
    for (const auto ending : other_endings) {
        if (tovra::is_temporary_file_name(base + std::string(ending), stem)) {
            wrong("a file taken that is not ours", base + std::string(ending));
        }
    }
    return 0;
}
