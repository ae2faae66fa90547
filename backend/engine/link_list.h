#pragma once

// Several links pasted at once: each one read on its own, none lost without a word.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "engine/video_url.h"

namespace tovra {

// A paste larger than this is refused whole rather than read in part.
inline constexpr std::size_t pasted_text_limit = 1 << 20;
inline constexpr std::size_t pasted_link_limit = 5000;
// What an invalid piece is echoed as, at most: enough to recognise it.
inline constexpr std::size_t echoed_text_limit = 200;

struct PastedVideo {
    std::string url;
    std::string id;
    std::optional<ListLink> list;
};

struct PastedList {
    std::string url;
    std::string id;
};

struct InvalidLink {
    std::string text;
    AppError error;
};

struct PastedLinks {
    std::vector<PastedVideo> videos;
    std::vector<PastedList> lists;
    std::vector<InvalidLink> invalid;
    // Links naming a video or a list already listed above, in any of its forms.
    std::size_t duplicates = 0;
};

// Splits the text at Unicode white space, in order. A mix's playlist link is invalid as
// endless_mix; a video link carrying a mix keeps the video, its list marked endless. Text
// over pasted_text_limit bytes or with more than pasted_link_limit pieces is too_many_links.
Result<PastedLinks> parse_pasted_links(std::string_view text);

}  // namespace tovra
