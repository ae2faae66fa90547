/*
 * Recognises the files a download leaves under its stem and deletes the unfinished ones. The name
 * test works on the text after the stem: it is split at its dots, the trailing markers of an
 * unfinished file are taken off, and what remains must be a name a download could have.
 * remove_partial_files applies that test to each regular file in the folder, while stem_files
 * lists names with one plain extension.
 */
#include "engine/partial_files.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/text.h"
#include "engine/extra_files.h"
#include "platform/os_error.h"

namespace tovra {
namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Empty text is refused, so a bare "f" or "part-Frag" without a number does not pass the tests
// built on this.
bool is_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool is_extension(std::string_view text) { return is_media_extension(text); }

// "f137", "f251-drc"
bool is_format(std::string_view text) {
    if (!text.starts_with('f')) return false;
    text.remove_prefix(1);
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return is_digits(text);
    const auto suffix = text.substr(dash + 1);
    // For "f251-drc" the digits are "251" and the suffix "drc"; "f251-" fails on its empty suffix,
    // and a second dash fails in the loop below.
    if (!is_digits(text.substr(0, dash)) || suffix.empty()) return false;
    for (char c : suffix) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// "part-Frag12"
bool is_fragment(std::string_view text) {
    constexpr std::string_view marker = "part-Frag";
    return text.starts_with(marker) && is_digits(text.substr(marker.size()));
}

// The name of a file yt-dlp is writing: the final name or a stream's name, nothing after it
// yet ("", ".mp4", ".f137.mp4").
bool is_download_name(const std::vector<std::string_view>& parts) {
    if (parts.empty()) return true;
    if (parts.size() == 1) return is_extension(parts[0]);
    return parts.size() == 2 && is_format(parts[0]) && is_extension(parts[1]);
}

// The suffix must begin with a dot, which is dropped first. Neighbouring dots or a dot at the end
// give empty parts, which the caller refuses.
std::vector<std::string_view> dot_separated(std::string_view suffix) {
    std::vector<std::string_view> parts;
    suffix.remove_prefix(1);
    for (;;) {
        const auto dot = suffix.find('.');
        parts.push_back(suffix.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        suffix.remove_prefix(dot + 1);
    }
}

}  // namespace

// The comparison is exact, so "MP4" in capitals is not recognised.
bool is_media_extension(std::string_view extension) {
    static constexpr std::string_view known[] = {
        "mp4", "m4a", "webm", "mkv", "mka", "mov", "m4v", "3gp", "flv", "ts", "mp3", "opus", "ogg", "oga",
        "weba", "aac", "flac", "wav", "alac", "vtt", "srt", "ass", "lrc", "webp", "jpg", "jpeg", "png"};
    for (const auto candidate : known) {
        if (extension == candidate) return true;
    }
    return false;
}

std::set<std::string> stem_files(const std::filesystem::path& dir, std::string_view stem) {
    std::set<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(dir, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().native();
        // Needs the stem, a dot and at least one more character. For the stem "Clip", "Clip.mp4"
        // is kept, but "Clip.f137.mp4" is dropped below because its second dot is not
        // alphanumeric.
        if (!name.starts_with(stem) || name.size() < stem.size() + 2 || name[stem.size()] != '.') continue;
        const std::string_view extension = std::string_view(name).substr(stem.size() + 1);
        if (std::all_of(extension.begin(), extension.end(), is_ascii_alnum)) names.insert(name);
    }
    return names;
}

bool is_temporary_file_name(std::string_view name, std::string_view file_stem) {
    // Each name starts with the empty text, so an empty stem would match temporary files of other
    // downloads.
    if (file_stem.empty() || !name.starts_with(file_stem)) return false;
    const std::string_view suffix = name.substr(file_stem.size());
    if (!suffix.starts_with('.')) return false;
    if (is_extra_file_name(name, file_stem)) return true;
    auto parts = dot_separated(suffix);
    for (const auto& part : parts) {
        if (part.empty()) return false;
    }
    // FFmpeg's merge output and a stream downloaded but never merged.
    if (parts.size() == 2 && (parts[0] == "temp" || is_format(parts[0])) && is_extension(parts[1])) return true;

    std::size_t marker_parts = 0;
    // "part" may follow a fragment marker, and then both come off: "f137.mp4.part-Frag12.part"
    // loses two parts and leaves "f137.mp4", a valid stream name.
    if (parts.back() == "part") {
        marker_parts = parts.size() >= 2 && is_fragment(parts[parts.size() - 2]) ? 2 : 1;
    } else if (is_fragment(parts.back()) || parts.back() == "ytdl") {
        marker_parts = 1;
    }
    // A finished "Clip.mp4" ends here: it carries no marker, so it is never taken for a temporary
    // file.
    if (marker_parts == 0) return false;
    // Nothing may be left, as with "Clip.part"; is_download_name accepts that as the bare stem.
    parts.resize(parts.size() - marker_parts);
    return is_download_name(parts);
}

Expected<Done, std::string> remove_partial_files(const std::filesystem::path& output_dir,
                                                 std::string_view file_stem) {
    std::error_code error;
    std::filesystem::directory_iterator entries(output_dir, error);
    if (error) return fail(platform::os_error_text(error.value()));
    // The range-for form would throw when reading the folder fails halfway.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const auto& entry = *entries;
        std::error_code ignored;
        // Links are judged by themselves: a link named like a part file is not followed.
        if (!entry.is_regular_file(ignored) || entry.is_symlink(ignored)) continue;
        const std::string name = entry.path().filename().native();
        // A name that decoding changes is not valid UTF-8 and is left in place.
        if (text::decode_utf8_lossy(name) != name) continue;
        // A file that cannot be removed is passed over, so it neither stops the loop nor fails the
        // call.
        if (is_temporary_file_name(name, file_stem)) std::filesystem::remove(entry.path(), ignored);
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops and the error
    // shows up here. Files removed before that stay removed.
    if (error) return fail(platform::os_error_text(error.value()));
    return Done{};
}

}  // namespace tovra
