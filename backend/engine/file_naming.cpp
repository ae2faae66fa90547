#include "engine/file_naming.h"

#include <unicode/utf8.h>

#include "core/text.h"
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

std::string download_base_name(std::string_view title, std::string_view video_id) {
    return sanitize_file_name(sanitize_file_name(title) + " [" + sanitize_file_name(video_id) + "]");
}

std::filesystem::path unique_output_path(const std::filesystem::path& output_dir, std::string_view base_name,
                                         std::string_view extension) {
    return unique_output_path(output_dir, base_name, [](const std::filesystem::path&) { return true; }, extension);
}

std::filesystem::path unique_output_path(const std::filesystem::path& output_dir, std::string_view base_name,
                                         const std::function<bool(const std::filesystem::path&)>& claim,
                                         std::string_view extension) {
    const std::string ext(extension);
    const std::string base(base_name);
    const auto is_ours = [&](const std::filesystem::path& candidate) {
        return !platform::entry_exists(candidate) && claim(candidate);
    };
    auto candidate = output_dir / (base + ext);
    if (is_ours(candidate)) return candidate;
    for (int n = 2; n <= 9999; ++n) {
        candidate = output_dir / (base + " (" + std::to_string(n) + ")" + ext);
        if (is_ours(candidate)) return candidate;
    }
    return output_dir / (base + "-new" + ext);
}

std::string file_stem_of(const std::filesystem::path& target) {
    const std::string stem = target.stem().native();
    return text::decode_utf8_lossy(stem) == stem ? stem : "video";
}

}  // namespace tovra
