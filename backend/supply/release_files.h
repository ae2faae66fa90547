#pragma once

// What an official yt-dlp release publishes: a signed checksum list and, per platform, a
// standalone executable and the same build as one folder in a zip archive.

#include <optional>
#include <string>
#include <string_view>

namespace tovra {

inline constexpr std::string_view checksum_list_name = "SHA2-256SUMS";
inline constexpr std::string_view checksum_signature_name = "SHA2-256SUMS.sig";

// The standalone executable for the machine this program was built for; nothing where the
// release offers none.
// It is also the name of the executable at the top of the one-folder archive.
std::optional<std::string_view> machine_asset_name();
// The one-folder archive for this machine, "yt-dlp_linux.zip"; nothing where there is none.
std::optional<std::string> machine_archive_name();

// The lower-case SHA-256 that a `sha256sum` listing gives for exactly `name` (text or binary
// mode line); nothing when no line names it or its hash is malformed.
std::optional<std::string> listed_sha256(std::string_view listing, std::string_view name);

// yt-dlp's release versions are dates, "2026.10.26", sometimes with a build number, "2026.10.26.1"
// (one that fits in 64 bits, so that every release version can be ordered).
bool is_release_version(std::string_view version);

// The tag a release's own address names for `asset`: GitHub sends ".../releases/latest/download/
// <asset>" on to ".../releases/download/<tag>/<asset>". Nothing for an address of another shape.
std::optional<std::string> release_tag_in_address(std::string_view address, std::string_view asset);

}  // namespace tovra
