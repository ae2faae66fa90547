// Any bytes as a downloaded one-folder archive: the unpacking either refuses them or leaves,
// inside its folder only, nothing but folders, plain files without set-id bits or write bits
// for others, and links that stay inside; outside that folder nothing appears. Whether it
// refuses them or not, what it made, folders counted, stays within the entry limit and the
// depth limit.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "supply/archive_unpacking.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void wrong(const char* what, const fs::path& path) {
    std::fprintf(stderr, "%s: %s\n", what, path.c_str());
    std::abort();
}

// In the folder the fuzzer runs in (the build folder), under one name that each run takes
// over: libFuzzer ends without running exit handlers, so a folder in /tmp would pile up.
const fs::path& scratch() {
    static const fs::path folder = [] {
        fs::path path = fs::current_path() / "zip_archive_fuzzer.scratch";
        std::error_code ignored;
        fs::remove_all(path, ignored);
        fs::create_directory(path);
        return path;
    }();
    return folder;
}

// Small limits, so that the limits themselves are reached within a short input.
const tovra::UnpackLimits limits{.max_entries = 64, .max_depth = 4, .max_name_bytes = 128, .max_bytes = 1 << 20};

// Everything the unpacking made, folders included, and how deep it went: within the limits
// whatever the answer, since a refusal leaves what was made until then for the caller to remove.
void check_bounded(const fs::path& top) {
    std::error_code error;
    std::uint64_t made = 0;
    for (auto it = fs::recursive_directory_iterator(top, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        ++made;
        // Depth 0 is the top folder's own entries; a file at max_depth has max_depth folders above it.
        if (static_cast<std::size_t>(it.depth()) > limits.max_depth) wrong("deeper than the limit", it->path());
    }
    if (made > limits.max_entries) wrong("more made than the entry limit", top);
}

void check_inside(const fs::path& top) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(top, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        struct stat found {};
        if (::lstat(it->path().c_str(), &found) != 0) wrong("vanished", it->path());
        if (S_ISLNK(found.st_mode)) {
            // Resolved, a link lands inside the folder or nowhere.
            const fs::path resolved = fs::weakly_canonical(it->path(), error);
            const auto relative = resolved.lexically_relative(fs::canonical(top));
            if (!error && (relative.empty() || *relative.begin() == "..")) wrong("a link leads outside", it->path());
            error.clear();
        } else if (S_ISREG(found.st_mode)) {
            if ((found.st_mode & (S_ISUID | S_ISGID | S_IWGRP | S_IWOTH)) != 0) wrong("a loose mode", it->path());
        } else if (!S_ISDIR(found.st_mode)) {
            wrong("an entry of another type", it->path());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path archive = scratch() / "archive.zip";
    const fs::path into = scratch() / "out";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::error_code ignored;
    fs::remove_all(into, ignored);
    fs::create_directory(into);
    const auto unpacked = tovra::unpack_zip_archive(archive, into, "yt-dlp_linux", limits);
    check_bounded(into);
    for (const auto& entry : fs::directory_iterator(scratch())) {
        const auto name = entry.path().filename();
        if (name != "archive.zip" && name != "out") wrong("written outside its folder", entry.path());
    }
    if (unpacked) {
        check_inside(into);
        struct stat top {};
        if (::lstat((into / "yt-dlp_linux").c_str(), &top) != 0 || !S_ISREG(top.st_mode) || (top.st_mode & 0777) != 0755) {
            wrong("no executable at the top", into);
        }
    }
    fs::remove_all(into, ignored);
    return 0;
}
