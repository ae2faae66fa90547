#pragma once

// Percent-encoding and -decoding with the encode sets the URL parser uses for each component.

#include <string>
#include <string_view>

namespace tovra::url {

// Which code points each URL component percent-encodes. Every set holds the C0 controls and
// everything above U+007E; the comments name what each adds to the set it builds on.
enum class EncodeSet {
    c0_control,     // nothing more
    fragment,       // c0_control + space " < > `
    query,          // c0_control + space " # < >
    special_query,  // query + '
    path,           // query + ? ^ ` { }
    userinfo,       // path + / : ; = @ [ \ ] |
};

bool in_encode_set(char32_t code_point, EncodeSet set);

// UTF-8 percent-encodes one scalar value: each of its UTF-8 bytes that is in the set (all
// non-ASCII bytes are) becomes %XX with upper-case hex digits.
void append_percent_encoded(std::string& out, char32_t code_point, EncodeSet set);

std::string percent_encode(std::u32string_view code_points, EncodeSet set);

// Bytes in, bytes out; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view bytes);

}  // namespace tovra::url
