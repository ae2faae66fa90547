/*
 * Sorts a pasted text into videos, lists and invalid pieces, and counts the repeats. The byte
 * limit is checked on the raw input before any decoding, and the piece limit before any link is
 * classified, so a refused paste yields no partial result. The pieces are views into the decoded
 * text, which has to live until the loop ends.
 */
#include "engine/link_list.h"

#include <unordered_set>

#include <unicode/utf8.h>

#include "core/text.h"

namespace tovra {
namespace {

// The pieces between runs of White_Space, over text already made valid UTF-8.
std::vector<std::string_view> split_at_white_space(std::string_view text, std::size_t most) {
    std::vector<std::string_view> pieces;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    int32_t start = -1;
    // Stops once most + 1 pieces are held, which is enough for the caller to see the limit passed:
    // with 5000 allowed, the 5001st ends the scan.
    while (i < length && pieces.size() <= most) {
        const int32_t at = i;
        UChar32 c;
        U8_NEXT_OR_FFFD(s, i, length, c);
        const bool space = text::is_white_space(static_cast<char32_t>(c));
        if (!space && start < 0) start = at;
        if (space && start >= 0) {
            pieces.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
            start = -1;
        }
    }
    // Text that ends without white space still has its last piece open here.
    if (start >= 0 && pieces.size() <= most) pieces.push_back(text.substr(static_cast<std::size_t>(start)));
    return pieces;
}

// Cut at a character's start, so the echo stays valid UTF-8.
std::string echoed(std::string_view piece) {
    if (piece.size() <= echoed_text_limit) return std::string(piece);
    // If a three-byte character starts at byte 198, bytes 199 and 200 are continuation bytes, so
    // the cut moves back to 198 and drops the whole character.
    std::size_t end = echoed_text_limit;
    while (end > 0 && (static_cast<unsigned char>(piece[end]) & 0xC0) == 0x80) --end;
    return std::string(piece.substr(0, end)) + "…";
}

}  // namespace

Result<PastedLinks> parse_pasted_links(std::string_view raw) {
    if (raw.size() > pasted_text_limit) {
        return fail(make_error(errors::too_many_links, "more than " + std::to_string(pasted_text_limit) + " bytes"));
    }
    const std::string text = text::decode_utf8_lossy(raw);
    const std::vector<std::string_view> pieces = split_at_white_space(text, pasted_link_limit);
    if (pieces.size() > pasted_link_limit) {
        return fail(make_error(errors::too_many_links, "more than " + std::to_string(pasted_link_limit) + " links"));
    }

    PastedLinks links;
    std::unordered_set<std::string> videos_seen;
    std::unordered_set<std::string> lists_seen;
    for (std::string_view piece : pieces) {
        auto link = classify_youtube_link(piece);
        if (!link) {
            links.invalid.push_back({echoed(piece), std::move(link).error()});
            continue;
        }
        if (link->kind == LinkKind::playlist) {
            // Tested before the id is remembered, so a mix pasted twice is reported twice as
            // invalid and not counted as a duplicate.
            if (link->list->endless_mix) {
                links.invalid.push_back({echoed(piece), make_error(errors::endless_mix)});
            } else if (!lists_seen.insert(link->list->id).second) {
                ++links.duplicates;
            } else {
                links.lists.push_back({std::move(link->url), std::move(link->list->id)});
            }
            continue;
        }
        // The first link to a video wins: a later one is only counted, even if it carries a
        // different list. The set keeps its own copy of the id, so moving it out below is fine.
        if (!videos_seen.insert(link->video_id).second) {
            ++links.duplicates;
            continue;
        }
        links.videos.push_back({std::move(link->url), std::move(link->video_id), std::move(link->list)});
    }
    return links;
}

}  // namespace tovra
