/*
 * Holds the process-wide release source and the flag that holds back automatic updates. A redirect
 * replaces the official source for later calls; without one, the official source is built afresh
 * each time.
 */
#include "supply/release_source.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "supply/release_key.h"

namespace tovra {
namespace {

std::mutex redirect_lock;
std::optional<ReleaseSource> redirected;
std::atomic<bool> automatic_held{false};

}  // namespace

ReleaseSource official_release_source() {
    ReleaseSource source;
    source.base_url = "https://github.com/yt-dlp/yt-dlp/releases/latest/download/";
    source.armored_key = std::string(shipped_release_key());
    source.fingerprint = std::string(shipped_release_fingerprint);
    return source;
}

ReleaseSource release_source_for_update() {
    std::lock_guard guard(redirect_lock);
    // Returned by value, so the caller's copy stays unchanged if a redirect follows.
    return redirected ? *redirected : official_release_source();
}

void redirect_release_source(ReleaseSource source) {
    std::lock_guard guard(redirect_lock);
    redirected = std::move(source);
}

void hold_automatic_updates() { automatic_held = true; }
bool automatic_updates_held() { return automatic_held; }

}  // namespace tovra
