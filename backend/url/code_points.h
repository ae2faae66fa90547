#pragma once

// Code point classes and conversions the URL parser is written in terms of. The parser works
// on Unicode scalar values, so its input is decoded once up front.

#include <string>
#include <string_view>

namespace tovra::url {

// Decodes UTF-8 as the Encoding Standard does: every ill-formed subpart becomes U+FFFD.
std::u32string to_scalar_values(std::string_view utf8);

// The Encoding Standard's "UTF-8 decode without BOM" to UTF-8 text: a leading byte order mark
// is dropped and ill-formed subparts become U+FFFD.
std::string utf8_decode_without_bom(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);
std::string to_utf8(std::u32string_view code_points);

constexpr bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

constexpr bool is_ascii_alpha(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

constexpr bool is_ascii_alphanumeric(char32_t c) { return is_ascii_digit(c) || is_ascii_alpha(c); }

constexpr bool is_ascii_hex_digit(char32_t c) {
    return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

// Only meaningful for ASCII hex digits.
constexpr unsigned hex_value(char32_t c) {
    if (is_ascii_digit(c)) return static_cast<unsigned>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<unsigned>(c - U'a' + 10);
    return static_cast<unsigned>(c - U'A' + 10);
}

constexpr char32_t to_ascii_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c; }

constexpr bool is_c0_control(char32_t c) { return c <= 0x1F; }

constexpr bool is_c0_control_or_space(char32_t c) { return c <= 0x20; }

constexpr bool is_ascii_tab_or_newline(char32_t c) { return c == U'\t' || c == U'\n' || c == U'\r'; }

constexpr bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
    case 0x00: case U'\t': case U'\n': case U'\r': case U' ': case U'#': case U'/': case U':':
    case U'<': case U'>': case U'?': case U'@': case U'[': case U'\\': case U']': case U'^': case U'|':
        return true;
    default:
        return false;
    }
}

constexpr bool is_forbidden_domain_code_point(char32_t c) {
    return is_forbidden_host_code_point(c) || is_c0_control(c) || c == U'%' || c == 0x7F;
}

}  // namespace tovra::url
