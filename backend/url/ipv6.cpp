/*
 * Reads the text of an IPv6 address into eight 16-bit pieces and writes them back in their
 * shortest form. The parser fills pieces from the left in one pass, notes where "::" stood, and at
 * the end moves the pieces after it to the right. The serializer first looks for the zero run to
 * shorten, then writes the pieces in order and skips that run.
 */
#include "url/ipv6.h"

#include <optional>
#include <utility>

#include "url/code_points.h"

namespace tovra::url {
namespace {

Unexpected<std::string> invalid(std::string_view why) {
    return fail("invalid IPv6 address: " + std::string(why));
}

// Position of the first longest run of at least two zero pieces.
std::optional<std::size_t> compressed_piece_index(const Ipv6Address& address) {
    std::optional<std::size_t> longest_index;
    // Starting at 1 with a strict comparison rules out a single zero piece, and on a tie the
    // earlier run stays.
    std::size_t longest_size = 1;
    std::optional<std::size_t> found_index;
    std::size_t found_size = 0;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (address[i] != 0) {
            if (found_size > longest_size) {
                longest_index = found_index;
                longest_size = found_size;
            }
            found_index.reset();
            found_size = 0;
        } else {
            if (!found_index) found_index = i;
            ++found_size;
        }
    }
    // A run that reaches the last piece meets no non-zero piece to close it, so it is compared
    // here.
    if (found_size > longest_size) return found_index;
    return longest_index;
}

}  // namespace

Expected<Ipv6Address, std::string> parse_ipv6(std::u32string_view input) {
    // All pieces start at zero. The gap left by "::" and the embedded IPv4 arithmetic both rely on
    // that.
    Ipv6Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // Reading past the end gives a value that is no code point, so looking ahead needs no bounds
    // check.
    const auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : char32_t(-1); };
    const auto at_end = [&] { return pointer >= input.size(); };

    if (at(pointer) == U':') {
        if (at(pointer + 1) != U':') return invalid("it starts with a single \":\"");
        pointer += 2;
        // The "::" takes up one zero piece itself, and compress is the index of the first piece
        // after it.
        compress = ++piece_index;
    }
    while (!at_end()) {
        if (piece_index == 8) return invalid("it has more than eight pieces");
        if (at(pointer) == U':') {
            // The colon that ends a piece is consumed with that piece, so a colon seen here is the
            // second of a "::".
            if (compress) return invalid("it contains \"::\" more than once");
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // Four digits at most keep value within 16 bits. A fifth digit is left unread and fails
        // the separator check below.
        while (length < 4 && is_ascii_hex_digit(at(pointer))) {
            value = value * 0x10 + hex_value(at(pointer));
            ++pointer;
            ++length;
        }
        if (at(pointer) == U'.') {
            if (length == 0) return invalid("an embedded IPv4 address starts with \".\"");
            // The digits just read as hex were the first decimal part, so they are read again from
            // their start.
            pointer -= length;
            // The IPv4 address fills two pieces, so index 6 is the last place where it can start.
            if (piece_index > 6) return invalid("an embedded IPv4 address leaves no room");
            int numbers_seen = 0;
            while (!at_end()) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == U'.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return invalid("an embedded IPv4 address is malformed");
                    }
                }
                if (!is_ascii_digit(at(pointer))) return invalid("an embedded IPv4 address has a non-digit");
                while (is_ascii_digit(at(pointer))) {
                    const unsigned number = hex_value(at(pointer));
                    if (!ipv4_piece) {
                        // An unset part differs from a part equal to 0: "0" is accepted, while a
                        // digit after it is a leading zero.
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return invalid("an embedded IPv4 part has a leading zero");
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return invalid("an embedded IPv4 part is greater than 255");
                    ++pointer;
                }
                // Two parts share a piece, the first in its high byte: "1.2" gives 1 * 0x100 + 2 =
                // 0x0102.
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                // The piece is full after the second and the fourth part.
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return invalid("an embedded IPv4 address has fewer than four parts");
            break;
        }
        if (at(pointer) == U':') {
            ++pointer;
            if (at_end()) return invalid("it ends with a single \":\"");
        } else if (!at_end()) {
            return invalid("it contains a code point that is not a hex digit, \":\" or \".\"");
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        // Moves the pieces after "::" to the end, last one first, and zeros take their place. For
        // "1::2" compress is 2 and piece_index is 3, so one swap exchanges pieces 7 and 2.
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return invalid("it has fewer than eight pieces");
    }
    return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    static constexpr char hex[] = "0123456789abcdef";
    const std::optional<std::size_t> compress = compressed_piece_index(address);
    std::string out;
    bool ignore0 = false;
    for (std::size_t i = 0; i < address.size(); ++i) {
        // Only the run chosen for "::" is skipped; the first non-zero piece ends the skipping, and
        // later zeros are written as "0".
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (compress == i) {
            // After an earlier piece one ":" has been written already, so a second one completes
            // the "::".
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        const unsigned piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (piece >> shift) & 0xF;
            // Leading zeros are dropped, but the last digit is written even for a zero piece.
            if (digit != 0 || started || shift == 0) {
                out.push_back(hex[digit]);
                started = true;
            }
        }
        if (i != 7) out.push_back(':');
    }
    return out;
}

}  // namespace tovra::url
