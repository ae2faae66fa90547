#pragma once

// Where the engine update fetches the official yt-dlp release from, and whom it trusts.
//
// Production code always uses official_release_source(): yt-dlp's latest release on GitHub,
// checked against the key compiled into this build. Only the test build of the window,
// tovra-automation, calls redirect_release_source() (from TOVRA_TEST_RELEASE_URL and
// TOVRA_TEST_RELEASE_KEY) so that end-to-end tests can drive the update button against a local
// server; nothing in tovra or tovra-headless reads those variables, so a normal build always
// verifies against the shipped key.

#include <chrono>
#include <cstdint>
#include <string>

namespace tovra {

struct ReleaseSource {
    std::string base_url;     // the folder of SHA2-256SUMS, its signature and the assets; ends in '/'
    std::string armored_key;  // the only key gpgv is given
    std::string fingerprint;  // the key the signature must carry
    std::chrono::seconds stall_timeout{30};
    // SHA2-256SUMS and its signature are a few kilobytes: each must arrive within this.
    std::chrono::seconds list_deadline{30};
    // The asset is tens of megabytes: it gets this long plus one second for every
    // asset_min_bytes_per_second received, so a slow line still finishes and a server that
    // trickles a byte at a time does not hold the update (and every download) for hours.
    std::chrono::seconds asset_grace{60};
    std::uint64_t asset_min_bytes_per_second = 16 * 1024;
    // A first start of the standalone executable unpacks it, seconds on a slow disk; a
    // --version that takes longer never answers.
    std::chrono::seconds version_timeout{60};
    // gpgv checks a few kilobytes in moments; one that is stopped or stuck must not hold the
    // update.
    std::chrono::seconds signature_timeout{30};
    std::uint64_t max_asset_bytes = 256ull << 20;
    std::uint64_t max_list_bytes = 1ull << 20;
};

ReleaseSource official_release_source();

// The official source unless a test build redirected it before the first command.
ReleaseSource release_source_for_update();
void redirect_release_source(ReleaseSource source);

// The test build without a release of its own: the page's automatic update is answered as
// not due, so tests that are not about the update never reach the official server.
void hold_automatic_updates();
bool automatic_updates_held();

}  // namespace tovra
