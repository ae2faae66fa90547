/*
 * Splits a query at each ampersand, then each piece at its first equals sign, and decodes name and
 * value separately, so escaped separators stay part of the text.
 */
#include "url/form_urlencoded.h"

#include <algorithm>

#include "url/code_points.h"
#include "url/percent_encoding.h"

namespace tovra::url {
namespace {

std::string decode_part(std::string_view bytes) {
    std::string spaced(bytes);
    // Must come before percent-decoding: a+b%2Bc becomes "a b+c", while the other order would lose
    // the escaped plus.
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return utf8_decode_without_bom(percent_decode(spaced));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view sequence = query.substr(0, amp);
        // Empty pieces yield no pair: "a&&b=" gives a and b, both with empty values.
        if (!sequence.empty()) {
            const std::size_t equals = sequence.find('=');
            const std::string_view name = sequence.substr(0, equals);
            const std::string_view value =
                equals == std::string_view::npos ? std::string_view() : sequence.substr(equals + 1);
            pairs.emplace_back(decode_part(name), decode_part(value));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return pairs;
}

}  // namespace tovra::url
