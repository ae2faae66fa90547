/*
 * Walks UTF-8 text by code point to clean, trim or measure it, leaning on ICU for decoding and
 * character properties. Decoding and control removal share one walker, which hands over both the
 * code point and its original bytes, so kept text is copied and not re-encoded. Trimming steps
 * inward from both ends and returns a view into the caller's buffer, so that buffer must outlive
 * the result.
 */
#include "core/text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tovra::text {

namespace {

// Calls `visit(code point, its bytes)` for each code point of `text`; an ill-formed sequence is
// one U+FFFD over exactly one maximal subpart, as ICU's U8_NEXT_OR_FFFD consumes it.
template <typename Visit>
void for_each_code_point(std::string_view text, Visit visit) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT_OR_FFFD(s, i, length, c);
        visit(c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for_each_code_point(bytes, [&](UChar32 c, std::string_view raw) {
        // A genuine U+FFFD in the input also lands here and comes out as the same three bytes. One
        // bad byte can thus grow to three, past the reserved size.
        if (c == 0xFFFD) {
            out.append("\xEF\xBF\xBD");
        } else {
            out.append(raw);
        }
    });
    return out;
}

bool is_white_space(char32_t code_point) {
    return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0;
}

std::string_view trim_white_space(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t begin = 0;
    int32_t end = static_cast<int32_t>(text.size());
    while (begin < end) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT_OR_FFFD(s, next, end, c);
        if (!is_white_space(static_cast<char32_t>(c))) break;
        begin = next;
    }
    // Text made only of white space has already brought begin up to end, so this loop is skipped
    // and the result is empty.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV_OR_FFFD(s, begin, previous, c);
        if (!is_white_space(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string remove_control_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_code_point(text, [&](UChar32 c, std::string_view raw) {
        const bool control = u_charType(c) == U_CONTROL_CHAR;
        // These are format characters (Cf), not Cc, so the control test misses them and they need
        // their own ranges.
        const bool bidi_control = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        if (control && is_white_space(static_cast<char32_t>(c))) {
            out.push_back(' ');
        } else if (!control && !bidi_control) {
            out.append(raw);
        }
    });
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes of multi-byte sequences are 0x80 or above and never fall in this range.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        // Counts every byte except continuation bytes (10xxxxxx): "é" is C3 A9, where C3 counts
        // and A9 does not, giving 1.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace tovra::text
