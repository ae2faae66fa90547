#include "engine/file_naming.h"

#include <algorithm>

#include <unicode/utf8.h>

#include <system_error>
#include <unordered_set>

#include "core/text.h"
#include "engine/partial_files.h"
#include "platform/file_system.h"

namespace tovra {
namespace {

constexpr std::size_t max_name_characters = 140;
// Linux allows 255 bytes per name and Arabic letters take two; 180 leaves room for
// " (9999)", ".mp4" and yt-dlp's ".fNNN.mp4.part" while keeping names whole.
constexpr std::size_t max_name_bytes = 180;

bool is_replaced_character(UChar32 c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    switch (c) {
        case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
            return true;
        default:
            return false;
    }
}

// Invisible marks that reorder what follows on screen: "abc\u202Egpj.exe" reads as
// "abcexe.jpg". They go without a trace, before any trimming, so that the rules below see the
// name as it will read (a mark cannot shield a leading dot or a device name) and a title's
// words are not split where its author wrote none.
bool is_bidi_control(UChar32 c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Steps 1 and 2: reserved characters become spaces, runs of white space one space; bidi
// controls are dropped.
std::string collapse(std::string_view text) {
    std::string out;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    bool pending_space = false;
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT_OR_FFFD(s, i, length, c);
        if (is_bidi_control(c)) continue;
        if (is_replaced_character(c) || text::is_white_space(static_cast<char32_t>(c))) {
            pending_space = true;
            continue;
        }
        if (pending_space && !out.empty()) out += ' ';
        pending_space = false;
        out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

std::string_view strip_spaces_and_dots(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '.')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.remove_suffix(1);
    return text;
}

// Cuts on a whole character to at most the given characters and bytes.
std::string_view shorten(std::string_view text, std::size_t characters, std::size_t bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t end = 0;
    for (std::size_t count = 0; count < characters && end < length; ++count) {
        int32_t next = end;
        U8_FWD_1(s, next, length);
        if (static_cast<std::size_t>(next) > bytes) break;
        end = next;
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

std::string_view trim_trailing_white_space(std::string_view text) {
    const auto trimmed = text::trim_white_space(text);
    return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

bool is_reserved_device_name(std::string_view name) {
    const std::string upper = [&] {
        std::string out(name);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return out;
    }();
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
           upper[3] <= '9';
}

}  // namespace

std::string sanitize_file_name(std::string_view text) {
    const std::string valid = text::decode_utf8_lossy(text);
    const std::string collapsed = collapse(valid);
    std::string_view name = strip_spaces_and_dots(collapsed);
    if (text::count_code_points(name) > max_name_characters || name.size() > max_name_bytes) {
        name = trim_trailing_white_space(shorten(name, max_name_characters, max_name_bytes));
    }
    if (name.empty()) return "video";
    if (is_reserved_device_name(name)) return "_" + std::string(name);
    return std::string(name);
}

std::string download_base_name(std::string_view title, std::string_view video_id, std::string_view prefix) {
    return sanitize_file_name(std::string(prefix) + sanitize_file_name(title) + " " + id_mark(video_id));
}

std::string id_mark(std::string_view video_id) { return "[" + sanitize_file_name(video_id) + "]"; }

std::string list_number_prefix(std::uint32_t number, std::uint32_t count) {
    const std::string digits = std::to_string(number);
    const std::size_t width = std::max<std::size_t>(2, std::to_string(std::max(number, count)).size());
    return std::string(width - digits.size(), '0') + digits + " - ";
}

namespace {

// The stem of the candidate names a folder entry could belong to: base, base (N) or base-new,
// whatever follows it. Nothing for an entry that begins with none of them.
std::optional<std::string_view> candidate_stem_of(std::string_view name, std::string_view base) {
    if (!name.starts_with(base)) return std::nullopt;
    std::string_view rest = name.substr(base.size());
    if (rest.starts_with('.')) return name.substr(0, base.size());
    constexpr std::string_view new_suffix = "-new";
    if (rest.starts_with(new_suffix)) return name.substr(0, base.size() + new_suffix.size());
    if (!rest.starts_with(" (")) return std::nullopt;
    const auto close = rest.find(')');
    if (close == std::string_view::npos || close == 2) return std::nullopt;
    for (char c : rest.substr(2, close - 2)) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return name.substr(0, base.size() + close + 1);
}

// The candidate stems that have temporary files in the folder, read once for all candidates.
// A folder that cannot be listed has none that we could know of.
std::unordered_set<std::string> stems_with_temporary_files(const std::filesystem::path& output_dir,
                                                           std::string_view base) {
    std::unordered_set<std::string> stems;
    std::error_code error;
    std::filesystem::directory_iterator entries(output_dir, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().native();
        const auto stem = candidate_stem_of(name, base);
        if (stem && is_temporary_file_name(name, *stem)) stems.emplace(*stem);
    }
    return stems;
}

}  // namespace

std::optional<std::filesystem::path> unique_output_path(
    const std::filesystem::path& output_dir, std::string_view base_name, std::string_view extension,
    const std::function<bool(const std::filesystem::path&)>& claim) {
    const std::string base(base_name);
    const auto leftovers = stems_with_temporary_files(output_dir, base);
    const auto take = [&](const std::string& stem) -> std::optional<std::filesystem::path> {
        auto candidate = output_dir / (stem + std::string(extension));
        if (leftovers.contains(stem) || platform::entry_exists(candidate) || !claim(candidate)) return std::nullopt;
        return candidate;
    };
    if (auto path = take(base)) return path;
    for (int n = 2; n <= 9999; ++n) {
        if (auto path = take(base + " (" + std::to_string(n) + ")")) return path;
    }
    return take(base + "-new");
}

std::optional<std::filesystem::path> file_carrying_id(const std::filesystem::path& output_dir,
                                                      std::string_view video_id, std::string_view extension) {
    const std::string mark = id_mark(video_id);
    std::error_code error;
    std::filesystem::directory_iterator entries(output_dir, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().native();
        if (!name.ends_with(extension) || name.find(mark) == std::string::npos) continue;
        // A stream yt-dlp fetched before merging ("<stem>.f137.mp4") is no finished file.
        const std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
        if (!stem.ends_with(mark) && !stem.ends_with(")") && !stem.ends_with("-new")) continue;
        std::error_code ignored;
        if (entries->is_regular_file(ignored) && !entries->is_symlink(ignored)) return entries->path();
    }
    return std::nullopt;
}

std::string file_stem_of(const std::filesystem::path& target) {
    const std::string stem = target.stem().native();
    return text::decode_utf8_lossy(stem) == stem ? stem : "video";
}

}  // namespace tovra
