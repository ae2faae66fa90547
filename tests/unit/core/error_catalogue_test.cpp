/*
 * Holds the catalogue's user-facing messages and codes to their form: the message assembled from
 * parts is compared whole, and the listed entries are checked against shared rules for wording and
 * code.
 */
#include "core/error_catalogue.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tovra {
namespace {

// The one message built from parts: the two accepted hosts around the Arabic "and".
TEST(ErrorCatalogue, HostSentenceNamesBothHosts) {
    // An exact comparison, so a space lost where the parts join fails as surely as a wrong host.
    EXPECT_EQ(errors::invalid_url_host.message,
              "\u064A\u064F\u0633\u0645\u062D \u0641\u0642\u0637 \u0628\u0631\u0648\u0627\u0628\u0637 youtube.com "
              "\u0648 youtu.be.");
}

TEST(ErrorCatalogue, MessagesAreFixedSentences) {
    // Listed by hand: a new catalogue entry is checked once it is added here.
    const CatalogueEntry all[] = {
        errors::busy_app_busy, errors::busy_download_running, errors::busy_start_failed,
        errors::busy_update_during_download, errors::cancel_failed, errors::engine_missing, errors::ffmpeg_missing,
        errors::invalid_url_malformed, errors::invalid_url_protocol, errors::invalid_url_host,
        errors::invalid_url_no_video_id, errors::metadata_failed, errors::metadata_unreadable,
        errors::restricted_private, errors::restricted_sign_in, errors::verification_required, errors::ffmpeg_failed,
        errors::network, errors::unavailable, errors::file_exists, errors::download_failed, errors::invalid_quality,
        errors::invalid_folder, errors::disk_check_failed, errors::no_space, errors::event_failed, errors::cancelled,
        errors::merge_failed, errors::merge_failed_sound, errors::update_failed, errors::update_failed_unsafe,
        errors::downloads_missing,
        errors::folder_picker, errors::invalid_file, errors::file_missing, errors::open_file_failed,
        errors::open_folder_failed, errors::open_profile_failed, errors::engine_outdated, errors::endless_mix,
        errors::invalid_url_no_list_id, errors::too_many_links, errors::playlist_failed, errors::playlist_unreadable,
        errors::playlist_unavailable,
    };
    for (const auto& entry : all) {
        EXPECT_TRUE(entry.message.ends_with(".")) << entry.message;
        // Trimming must change nothing. This catches white space before the sentence, which the
        // check for the final full stop lets through.
        EXPECT_EQ(text::trim_white_space(entry.message), entry.message);
        // Codes are lower-case ASCII letters and underscores, as in "no_space"; a capital, digit
        // or hyphen fails.
        for (char c : entry.code) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << entry.code;
    }
}

}  // namespace
}  // namespace tovra
