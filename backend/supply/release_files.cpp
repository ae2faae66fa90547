/*
 * Names the release assets for this machine and reads the texts that come with a release: the
 * checksum listing, version strings and download addresses. The asset name is fixed when the
 * program is built, and the archive name follows from it. The parsers accept one strict shape each
 * and answer with nothing, or false, for anything else. They keep no state.
 */
#include "supply/release_files.h"

#include <chrono>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/text.h"

namespace tovra {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An empty part passes when `length` is 0, so a caller that passes the part's own size must rule
// out emptiness itself.
bool all_digits(std::string_view part, std::size_t length) {
    if (part.size() != length) return false;
    for (char c : part) {
        if (!is_digit(c)) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string_view> machine_asset_name() {
#if defined(__x86_64__)
    return "yt-dlp_linux";
#elif defined(__aarch64__)
    return "yt-dlp_linux_aarch64";
#else
    return std::nullopt;
#endif
}

std::optional<std::string> machine_archive_name() {
    const auto executable = machine_asset_name();
    if (!executable) return std::nullopt;
    return std::string(*executable) + ".zip";
}

std::optional<std::string> listed_sha256(std::string_view listing, std::string_view name) {
    constexpr std::size_t hash_length = 64;
    while (!listing.empty()) {
        const std::size_t end = listing.find('\n');
        std::string_view line = listing.substr(0, end);
        listing = end == std::string_view::npos ? std::string_view() : listing.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // "<hash>  <name>" (text mode) or "<hash> *<name>" (binary mode).
        if (line.size() < hash_length + 2 || line[hash_length] != ' ') continue;
        const char mode = line[hash_length + 1];
        if (mode != ' ' && mode != '*') continue;
        // The whole rest of the line must match: a search for "yt-dlp_linux" does not stop at the
        // line for "yt-dlp_linux.zip".
        if (line.substr(hash_length + 2) != name) continue;
        const std::string_view hash = line.substr(0, hash_length);
        for (char c : hash) {
            // A malformed hash on the matching line ends the search; a later line with the same
            // name is not tried.
            if (!is_hex(c)) return std::nullopt;
        }
        return text::ascii_lower(hash);
    }
    return std::nullopt;
}

bool is_release_version(std::string_view version) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = version.find('.', start);
        // Empty parts are kept, so "2026..26" yields three parts and then fails the digit counts.
        parts.push_back(version.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (parts.size() != 3 && parts.size() != 4) return false;
    if (!all_digits(parts[0], 4) || !all_digits(parts[1], 2) || !all_digits(parts[2], 2)) return false;
    // The digit checks above make this arithmetic valid; "2026" gives 2000 + 0 + 20 + 6.
    const int year = (parts[0][0] - '0') * 1000 + (parts[0][1] - '0') * 100 + (parts[0][2] - '0') * 10 + (parts[0][3] - '0');
    const unsigned month = static_cast<unsigned>((parts[1][0] - '0') * 10 + (parts[1][1] - '0'));
    const unsigned day = static_cast<unsigned>((parts[2][0] - '0') * 10 + (parts[2][1] - '0'));
    // A day the calendar has: "2099.02.31" names none, and could only be a made-up floor.
    if (!std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}}.ok()) {
        return false;
    }
    if (parts.size() == 3) return true;
    // A build number too large to store could not be ordered.
    std::uint64_t build = 0;
    const auto [end, error] = std::from_chars(parts[3].data(), parts[3].data() + parts[3].size(), build);
    // For "2026.10.26." the last part is empty: all_digits accepts it, but from_chars reports an
    // error, so the version is refused.
    return all_digits(parts[3], parts[3].size()) && error == std::errc{} && end == parts[3].data() + parts[3].size();
}

std::optional<std::string> release_tag_in_address(std::string_view address, std::string_view asset) {
    // The query and fragment go first, since they would hide the asset name at the end of the
    // path.
    address = address.substr(0, address.find_first_of("?#"));
    const std::string tail = "/" + std::string(asset);
    // The leading slash in `tail` makes the asset a whole path component, so "my-yt-dlp_linux"
    // does not count as "yt-dlp_linux".
    if (asset.empty() || !address.ends_with(tail)) return std::nullopt;
    address.remove_suffix(tail.size());
    const auto slash = address.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view tag = address.substr(slash + 1);
    // With ".../releases/download/2026.10.26/yt-dlp_linux" the tag is "2026.10.26". It is returned
    // as found, with no check that it is a release version.
    if (tag.empty() || !address.substr(0, slash).ends_with("/releases/download")) return std::nullopt;
    return std::string(tag);
}

}  // namespace tovra
