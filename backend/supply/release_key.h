#pragma once

// The OpenPGP key that signs yt-dlp's official release checksums (packaging/
// yt-dlp-release-key.asc, compiled in) and its fingerprint. The fingerprint is pinned here,
// apart from the key file, so that replacing the file alone cannot change whom we trust.

#include <string_view>

namespace tovra {

inline constexpr std::string_view shipped_release_fingerprint = "AC0CBBE6848D6A873464AF4E57CF65933B5A7581";

// ASCII-armoured, as shipped.
std::string_view shipped_release_key();

}  // namespace tovra
