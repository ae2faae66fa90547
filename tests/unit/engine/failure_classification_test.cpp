/*
 * Feeds engine error output to classify_engine_failure and checks which catalogue entry comes
 * back. Each row pairs a text with its expected entry, and many texts carry the signs of several
 * failures at once, so the table fixes the precedence of the rules as well as their wording.
 * Matching ignores ASCII case, and a text that no rule recognises ends as download_failed. The
 * input is plain text, so no engine or browser profile is needed.
 */
#include "engine/failure_classification.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

// One row of the table: the text as the engine would print it, and the catalogue entry whose code
// and message the resulting error must carry.
struct ClassificationCase {
    std::string stderr_text;
    CatalogueEntry expected;
};

// Moving a rule can change the answer for texts that match more than one. "Signature solving
// failed; connection reset; unable to download" is engine_outdated although the connection words
// alone mean network, and "private video, network down" is restricted_private. A full disk
// likewise comes before both the network and the FFmpeg rules: "ffmpeg error: No space left on
// device" gives no_space, since the lack of space is the cause and the FFmpeg error its result.
TEST(ClassifyEngineFailure, FirstMatchingRuleDecides) {
    // Several rows are near misses that keep a rule from growing too wide. "Permission denied"
    // counts as a cookie failure for cookies.sqlite or Cookies, but for x.mp4.part it stays
    // download_failed. Naming ffmpeg is not enough either: "ffmpeg exited cleanly; unable to
    // download webpage" is network, while "FFmpeg" and "Error" on separate lines still give
    // ffmpeg_failed. "Sign in to confirm you're not a bot" is restricted_sign_in, whereas "Please
    // confirm you're not a bot", with a straight or a curly apostrophe, is verification_required.
    const ClassificationCase cases[] = {
        {"WARNING: [youtube] No supported JavaScript runtime could be found. Only deno is enabled by default",
         errors::engine_outdated},
        {"WARNING: [youtube] x: n challenge solving failed: Some formats may be missing.\n"
         "ERROR: [youtube] x: Requested format is not available",
         errors::engine_outdated},
        {"WARNING: [youtube] x: Signature solving failed: Some formats may be missing", errors::engine_outdated},
        {"ERROR: [youtube] x: Only images are available for download", errors::engine_outdated},
        {"NO SUPPORTED JAVASCRIPT RUNTIME", errors::engine_outdated},
        // Without its runtime yt-dlp's other diagnoses are unreliable, so the rule wins.
        {"WARNING: No supported JavaScript runtime could be found\nERROR: Private video. Sign in",
         errors::engine_outdated},
        {"Signature solving failed; connection reset; unable to download", errors::engine_outdated},
        {"ERROR: challenge solving was skipped", errors::download_failed},
        // What both engines print when the browser's sign-in cannot be read (seen with broken
        // profiles): Debian 12's engine a trace through load_cookies, the current one the cause.
        {"Traceback (most recent call last):\n  File \"/usr/lib/python3/dist-packages/yt_dlp/cookies.py\", line 99, "
         "in load_cookies\n  File \"/usr/lib/python3/dist-packages/jeepney/io/blocking.py\", line 342, in "
         "open_dbus_connection\nFileNotFoundError: [Errno 2] No such file or directory",
         errors::cookies_unavailable},
        {"ERROR: could not find firefox cookies database in '/h/.config/mozilla/firefox', '/h/.mozilla/firefox'",
         errors::cookies_unavailable},
        {"ERROR: could not find chromium cookies database in \"/h/.config/chromium\"", errors::cookies_unavailable},
        {"ERROR: file is not a database", errors::cookies_unavailable},
        {"ERROR: database is locked", errors::cookies_unavailable},
        {"ERROR: database disk image is malformed", errors::cookies_unavailable},
        {"ERROR: no such table: moz_cookies", errors::cookies_unavailable},
        {"ERROR: [Errno 13] Permission denied: '/h/.mozilla/firefox/p/cookies.sqlite'", errors::cookies_unavailable},
        {"ERROR: [Errno 13] Permission denied: '/h/.config/chromium/Default/Cookies'", errors::cookies_unavailable},
        {"ERROR: secretstorage not available as the `secretstorage` module is not installed.",
         errors::cookies_unavailable},
        {"ERROR: failed to read from keyring", errors::cookies_unavailable},
        {"ERROR: kwallet-query command not found. KWallet and kwallet-query must be installed",
         errors::cookies_unavailable},
        {"ERROR: failed to load cookies", errors::cookies_unavailable},
        // The site asking for cookies is not a failure to read them.
        {"ERROR: [youtube] x: Sign in to confirm you're not a bot. Use --cookies-from-browser or --cookies for the "
         "authentication. See https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp",
         errors::restricted_sign_in},
        {"ERROR: [Errno 13] Permission denied: '/home/u/Downloads/x.mp4.part'", errors::download_failed},
        // A disk that fills: yt-dlp writing a stream, FFmpeg writing the merged file, a full quota.
        {"ERROR: unable to write data: [Errno 28] No space left on device", errors::no_space},
        {"[download] Got error: [Errno 28] No space left on device\nERROR: unable to download video data",
         errors::no_space},
        {"ERROR: Postprocessing: Error writing trailer of /d/x.temp.mp4: No space left on device",
         errors::no_space},
        {"[out#0/mp4 @ 0x55] Error muxing a packet\nERROR: Postprocessing: ffmpeg error: No space left on device",
         errors::no_space},
        {"OSError: [Errno 122] Disk quota exceeded", errors::no_space},
        {"ERROR: unable to write data: [Errno 5] Input/output error", errors::download_failed},
        {"ERROR: [youtube] x: Private video. Sign in if you've been granted access", errors::restricted_private},
        {"ERROR: PRIVATE VIDEO", errors::restricted_private},
        {"ERROR: Join this channel to get access to members-only content", errors::restricted_private},
        {"private video, network down", errors::restricted_private},
        {"ERROR: Sign in to confirm your age. This video may be inappropriate", errors::restricted_sign_in},
        {"Sign in to confirm you're not a bot", errors::restricted_sign_in},
        {"This video is Age-Restricted", errors::restricted_sign_in},
        {"Please confirm you\u2019re not a bot", errors::verification_required},
        {"Please confirm you're not a bot", errors::verification_required},
        {"needs VERIFICATION", errors::verification_required},
        {"ERROR: Postprocessing: ffmpeg not found. Please install", errors::ffmpeg_failed},
        {"FFmpeg\nconversion Error", errors::ffmpeg_failed},
        {"ffmpeg exited cleanly; unable to download webpage", errors::network},
        {"ERROR: Unable to download webpage: <urlopen error timed out>", errors::network},
        {"Connection reset by peer", errors::network},
        {"ERROR: [youtube] x: Video unavailable", errors::unavailable},
        {"Requested format is not available", errors::unavailable},
        {"ERROR: file is already being downloaded", errors::file_exists},
        {"x.mp4 already exists", errors::file_exists},
        {"ERROR: something else entirely", errors::download_failed},
        // Full-width capitals are not ASCII and are not folded.
        {"\xEF\xBC\xB0rivate video", errors::download_failed},
        {"", errors::download_failed},
    };
    // The checks do not stop at the first mismatch, so one run shows each row that a changed rule
    // has shifted. The text is printed with the failure because the rows have no names.
    for (const auto& c : cases) {
        const AppError error = classify_engine_failure(c.stderr_text);
        // Code and message are both compared, so an error that pairs the right code with another
        // entry's message fails too.
        EXPECT_EQ(error.code, c.expected.code) << c.stderr_text;
        EXPECT_EQ(error.message, c.expected.message) << c.stderr_text;
        // Ignoring case must not leak into the result: "ERROR: PRIVATE VIDEO" keeps its capitals
        // here, line breaks survive, and an empty text gives empty details.
        EXPECT_EQ(error.details, c.stderr_text) << "details are the text as given";
    }
}

}  // namespace
}  // namespace tovra
