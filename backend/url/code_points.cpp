/*
 * Converts between UTF-8 and Unicode scalar values for the URL code. Decoding first replaces
 * ill-formed input, then splits the text into code points; encoding builds each byte sequence by
 * hand.
 */
#include "url/code_points.h"

#include <cstdint>

#include <unicode/utf8.h>

#include "core/text.h"

namespace tovra::url {

std::u32string to_scalar_values(std::string_view utf8) {
    const std::string clean = text::decode_utf8_lossy(utf8);
    const auto* s = reinterpret_cast<const uint8_t*>(clean.data());
    const int32_t length = static_cast<int32_t>(clean.size());
    std::u32string out;
    out.reserve(clean.size());
    // The macro moves i past the bytes it reads, so the loop has no increment of its own.
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT_OR_FFFD(s, i, length, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

std::string utf8_decode_without_bom(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return text::decode_utf8_lossy(bytes);
}

// Does not check its argument, so callers must pass scalar values. U+20AC takes the three-byte
// branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void append_utf8(std::string& out, char32_t code_point) {
    const auto c = static_cast<uint32_t>(code_point);
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string to_utf8(std::u32string_view code_points) {
    std::string out;
    // One byte per code point is only the minimum; the string grows for non-ASCII text.
    out.reserve(code_points.size());
    for (char32_t c : code_points) append_utf8(out, c);
    return out;
}

}  // namespace tovra::url
