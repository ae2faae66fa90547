#include "engine/failure_classification.h"

#include <initializer_list>
#include <string_view>

#include "core/text.h"

namespace tovra {
namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> phrases) {
    for (auto phrase : phrases) {
        if (text.find(phrase) != std::string_view::npos) return true;
    }
    return false;
}

const CatalogueEntry& classify(std::string_view lowered) {
    // Without its JavaScript runtime, or with challenge solvers YouTube has outgrown, yt-dlp
    // sees a crippled player whose answers also look like private, unavailable or missing
    // formats; only an engine update helps, so this rule goes before every other.
    if (contains_any(lowered, {"no supported javascript runtime", "challenge solving failed",
                               "signature solving failed", "only images are available"})) {
        return errors::engine_outdated;
    }
    // The disk filled while yt-dlp wrote a stream ("unable to write data: [Errno 28] No space
    // left on device") or FFmpeg the merged file (its "No space left on device", which yt-dlp
    // passes on after "Postprocessing:"); a quota that is full is the same to the user. Before
    // the FFmpeg and network rules, whose words these lines also carry.
    if (contains_any(lowered, {"no space left on device", "[errno 28]", "enospc", "disk quota exceeded"})) {
        return errors::no_space;
    }
    // The browser's sign-in could not be read. yt-dlp stops before it asks the site anything,
    // so none of the site's phrases below can be present; but the stack trace Debian 12's
    // yt-dlp prints names functions such as open_dbus_connection, which the network rule
    // would take. Debian 12's engine prints a trace through load_cookies for every failure
    // there; the current one prints only the cause: SQLite's or the file system's error, or
    // that no cookie database or no keyring could be found.
    if (contains_any(lowered, {"in load_cookies", "failed to load cookies", "cookies database",
                               "file is not a database", "database is locked", "database disk image is malformed",
                               "no such table", "cookies.sqlite'", "/cookies'", "secretstorage not available",
                               "failed to read from keyring", "kwallet-query"})) {
        return errors::cookies_unavailable;
    }
    if (contains_any(lowered, {"private video", "members-only"})) return errors::restricted_private;
    if (contains_any(lowered, {"sign in", "age-restricted"})) return errors::restricted_sign_in;
    if (contains_any(lowered, {"confirm you\u2019re not a bot", "confirm you're not a bot", "verification"})) {
        return errors::verification_required;
    }
    if (contains_any(lowered, {"ffmpeg"}) && contains_any(lowered, {"not found", "error"})) {
        return errors::ffmpeg_failed;
    }
    if (contains_any(lowered, {"unable to download", "network", "timed out", "connection"})) return errors::network;
    if (contains_any(lowered, {"video unavailable", "not available"})) return errors::unavailable;
    if (contains_any(lowered, {"file is already", "already exists"})) return errors::file_exists;
    return errors::download_failed;
}

}  // namespace

AppError classify_engine_failure(const std::string& error_text) {
    return make_error(classify(text::ascii_lower(error_text)), error_text);
}

}  // namespace tovra
