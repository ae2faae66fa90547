/*
 * Turns dotted text into a 32-bit address and back, with the first part in the highest byte.
 * Parsing splits on dots and reads each part in its own radix. Ranges are checked only once the
 * number of parts is known, because that number fixes how many bytes the last part fills. The test
 * for whether a domain is an address looks at the last part alone, so it can accept text that
 * parsing then rejects.
 */
#include "url/ipv4.h"

#include <optional>
#include <vector>

#include "url/code_points.h"

namespace tovra::url {
namespace {

// Anything at or above 2^32 is out of range for every part, so larger numbers saturate here
// instead of overflowing.
constexpr std::uint64_t saturated = std::uint64_t{1} << 32;

// The result holds at least one part, even for empty text, so callers may use back(). Empty parts
// are kept: "1..2" gives "1", "" and "2".
std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

bool is_digit_in_radix(char c, unsigned radix) {
    const auto u = static_cast<unsigned char>(c);
    if (radix == 16) return is_ascii_hex_digit(u);
    return u >= '0' && u < '0' + radix;
}

std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        // A lone "0" is too short for either prefix and stays decimal, so at least one character
        // is left here.
        input.remove_prefix(1);
        radix = 8;
    }
    if (input.empty()) return 0;  // "0x" on its own counts as zero
    std::uint64_t value = 0;
    for (char c : input) {
        if (!is_digit_in_radix(c, radix)) return std::nullopt;
        value = value * radix + hex_value(static_cast<unsigned char>(c));
        // Clamping on each round keeps value * radix + digit far below 2^64, however long the
        // input is.
        if (value > saturated) value = saturated;
    }
    return value;
}

}  // namespace

bool ends_in_a_number(std::string_view ascii_domain) {
    std::vector<std::string_view> parts = split_on_dots(ascii_domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // Digits alone are enough, even where the number parser refuses them: "09" is octal by its
    // prefix, but 9 is no octal digit.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return parse_ipv4_number(last).has_value();
}

Expected<std::uint32_t, std::string> parse_ipv4(std::string_view ascii_domain) {
    std::vector<std::string_view> parts = split_on_dots(ascii_domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail(std::string("the IPv4 address has more than four parts"));
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) return fail(std::string("the IPv4 address has a part that is not a number"));
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return fail(std::string("an IPv4 address part is greater than 255"));
    }
    // With n parts the last one fills 5 - n bytes, so "127.1" has the limit 2^24. A single part
    // has the limit 2^32, which a saturated value still reaches and so fails.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return fail(std::string("the IPv4 address is out of range"));
    std::uint64_t address = numbers.back();
    // "127.1" starts as 1 and adds 127 << 24, giving 0x7F000001. The range checks keep the parts
    // in separate bytes, so the additions never carry.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) out.push_back('.');
    }
    return out;
}

}  // namespace tovra::url
