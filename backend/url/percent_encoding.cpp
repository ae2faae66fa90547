/*
 * Decides which code points a URL component must escape, writes them as %XX bytes, and turns such
 * bytes back. The smaller sets are nested, so a change to the query set also reaches the path and
 * userinfo sets. A "%" is in none of the sets, so escapes already in the input pass through and
 * are not encoded twice.
 */
#include "url/percent_encoding.h"

#include "url/code_points.h"

namespace tovra::url {
namespace {

bool in_query_set(char32_t c) {
    return c == U' ' || c == U'"' || c == U'#' || c == U'<' || c == U'>';
}

bool in_path_set(char32_t c) {
    return in_query_set(c) || c == U'?' || c == U'^' || c == U'`' || c == U'{' || c == U'}';
}

bool in_userinfo_set(char32_t c) {
    return in_path_set(c) || c == U'/' || c == U':' || c == U';' || c == U'=' || c == U'@' ||
           (c >= U'[' && c <= U']') || c == U'|';
}

}  // namespace

bool in_encode_set(char32_t c, EncodeSet set) {
    // Covers the part that the sets share, so the cases below deal with printable ASCII only.
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
    case EncodeSet::c0_control:
        return false;
    case EncodeSet::fragment:
        return c == U' ' || c == U'"' || c == U'<' || c == U'>' || c == U'`';
    case EncodeSet::query:
        return in_query_set(c);
    case EncodeSet::special_query:
        return in_query_set(c) || c == U'\'';
    case EncodeSet::path:
        return in_path_set(c);
    case EncodeSet::userinfo:
        return in_userinfo_set(c);
    }
    return true;
}

void append_percent_encoded(std::string& out, char32_t code_point, EncodeSet set) {
    if (!in_encode_set(code_point, set)) {
        // Code points outside the set are printable ASCII here, so the cast to char loses nothing.
        out.push_back(static_cast<char>(code_point));
        return;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string bytes;
    // A code point in the set is escaped byte by byte: U+00E9 is C3 A9 in UTF-8 and becomes
    // "%C3%A9".
    append_utf8(bytes, code_point);
    for (char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        out.push_back('%');
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0x0F]);
    }
}

std::string percent_encode(std::u32string_view code_points, EncodeSet set) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t c : code_points) append_percent_encoded(out, c, set);
    return out;
}

std::string percent_decode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Both digits must lie inside the input, so "%4" at the end stays as it is.
        if (b == '%' && i + 2 < bytes.size() && is_ascii_hex_digit(static_cast<unsigned char>(bytes[i + 1])) &&
            is_ascii_hex_digit(static_cast<unsigned char>(bytes[i + 2]))) {
            out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(bytes[i + 1])) * 16 +
                                            hex_value(static_cast<unsigned char>(bytes[i + 2]))));
            // Decoded bytes are not looked at again: "%2541" becomes "%41", not "A".
            i += 2;
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

}  // namespace tovra::url
