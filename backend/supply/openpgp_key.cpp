/*
 * Turns an ASCII-armoured public key block into raw packets and computes the fingerprint of the
 * key at their front. dearmor_public_key walks the text line by line, joins the base64, decodes it
 * and compares the CRC-24 if the block has one. primary_key_fingerprint takes such packets, parses
 * the header of the first one and hashes its body. Both report bad input as an error text, and
 * neither keeps state between calls.
 */
#include "supply/openpgp_key.h"

#include <glib.h>

#include <cstdint>
#include <memory>

namespace tovra {
namespace {

constexpr std::string_view armor_begin = "-----BEGIN PGP PUBLIC KEY BLOCK-----";
constexpr std::string_view armor_end = "-----END PGP PUBLIC KEY BLOCK-----";

// g_base64_decode allocates with GLib, so its buffer has to go back through g_free rather than
// delete.
struct GFreeDeleter {
    void operator()(void* memory) const { g_free(memory); }
};

// Trims the end alone, so CRLF files and trailing blanks still match the armour markers; a marker
// with leading blanks is not recognised.
std::string_view trim_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

bool is_base64(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

Expected<std::string, std::string> decode_base64(const std::string& text) {
    for (char c : text) {
        // g_base64_decode skips characters outside its alphabet, so without this check a damaged
        // block would decode to shifted data instead of failing.
        if (!is_base64(c)) return fail(std::string("the key block holds a character that is not base64"));
    }
    // g_base64_decode accepts any length; a length that is not a multiple of four would
    // silently lose its last bits.
    if (text.size() % 4 != 0) return fail(std::string("the key block's base64 is cut short"));
    gsize length = 0;
    std::unique_ptr<guchar, GFreeDeleter> bytes(g_base64_decode(text.c_str(), &length));
    // The length is passed because key packets are binary and may hold zero bytes.
    return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

std::uint32_t crc24(std::string_view data) {
    std::uint32_t crc = 0xB704CE;
    for (unsigned char byte : data) {
        crc ^= static_cast<std::uint32_t>(byte) << 16;
        for (int bit = 0; bit < 8; ++bit) {
            crc <<= 1;
            // The shift moves the top bit out to bit 24; the polynomial has that bit set too, so
            // the xor clears it and the value is back within 24 bits.
            if (crc & 0x1000000) crc ^= 0x1864CFB;
        }
    }
    return crc & 0xFFFFFF;
}

}  // namespace

Expected<std::string, std::string> dearmor_public_key(std::string_view armored) {
    enum class Stage { before, headers, body, done } stage = Stage::before;
    std::string base64;
    std::string checksum;
    while (!armored.empty() && stage != Stage::done) {
        const std::size_t end = armored.find('\n');
        const std::string_view line = trim_line(armored.substr(0, end));
        armored = end == std::string_view::npos ? std::string_view() : armored.substr(end + 1);
        switch (stage) {
            case Stage::before:
                if (line == armor_begin) stage = Stage::headers;
                break;
            case Stage::headers:
                // "Key: value" lines end at the first blank line; a block may have none.
                if (line.empty()) {
                    stage = Stage::body;
                } else if (line.find(": ") == std::string_view::npos) {
                    // With no blank line before the data, this line is already base64 and must be
                    // kept, or the block would lose its start.
                    stage = Stage::body;
                    base64.append(line);
                }
                break;
            case Stage::body:
                if (line == armor_end) {
                    stage = Stage::done;
                } else if (line.starts_with('=') && line.size() == 5) {
                    // Four base64 characters carry exactly the 24 bits of the CRC, hence the size
                    // of five with the leading '='.
                    checksum = line.substr(1);
                } else {
                    base64.append(line);
                }
                break;
            case Stage::done:
                break;
        }
    }
    // Text that ends before the closing marker is refused, even if the base64 seen so far would
    // decode.
    if (stage != Stage::done) return fail(std::string("no complete public key block"));
    auto packets = decode_base64(base64);
    if (!packets) return packets;
    if (packets->empty()) return fail(std::string("the public key block is empty"));
    if (!checksum.empty()) {
        auto sum = decode_base64(checksum);
        if (!sum || sum->size() != 3) return fail(std::string("the key block's checksum is malformed"));
        const auto* b = reinterpret_cast<const unsigned char*>(sum->data());
        const std::uint32_t expected = (std::uint32_t{b[0]} << 16) | (std::uint32_t{b[1]} << 8) | b[2];
        if (crc24(*packets) != expected) return fail(std::string("the key block's checksum does not match"));
    }
    return packets;
}

Expected<std::string, std::string> primary_key_fingerprint(std::string_view packets) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(packets.data());
    const std::size_t size = packets.size();
    if (size < 2 || (bytes[0] & 0x80) == 0) return fail(std::string("not an OpenPGP packet"));
    std::size_t header = 0;
    std::size_t length = 0;
    unsigned tag = 0;
    if (bytes[0] & 0x40) {  // new format
        tag = bytes[0] & 0x3F;
        const unsigned first = bytes[1];
        if (first < 192) {
            header = 2;
            length = first;
        } else if (first < 224 && size >= 3) {
            header = 3;
            // Two-octet lengths start where one-octet ones stop: octets 194 and 13 give (2 << 8) +
            // 13 + 192 = 717.
            length = ((first - 192) << 8) + bytes[2] + 192;
        } else if (first == 255 && size >= 6) {
            header = 6;
            length = (std::size_t{bytes[2]} << 24) | (std::size_t{bytes[3]} << 16) | (std::size_t{bytes[4]} << 8) |
                     bytes[5];
        } else {
            // First octets 224 to 254 announce a body sent in pieces; they end here, as do headers
            // that are cut short.
            return fail(std::string("the key packet's length is not supported"));
        }
    } else {  // old format
        // For example, 0x99 holds tag 6 and length type 1, so two length octets follow and the
        // body starts at offset 3.
        tag = (bytes[0] >> 2) & 0x0F;
        const unsigned length_type = bytes[0] & 0x03;
        // Length type 3 states no length at all; it maps to 0 and is refused.
        const std::size_t octets = length_type == 0 ? 1 : length_type == 1 ? 2 : length_type == 2 ? 4 : 0;
        if (octets == 0 || size < 1 + octets) return fail(std::string("the key packet's length is not supported"));
        header = 1 + octets;
        for (std::size_t i = 1; i <= octets; ++i) length = (length << 8) | bytes[i];
    }
    if (tag != 6) return fail(std::string("the first packet is not a public key"));
    // `header` never exceeds `size` here, so the subtraction cannot wrap. The upper bound is
    // needed because the hash prefix below has two octets for the length.
    if (length > size - header || length > 0xFFFF) return fail(std::string("the key packet is cut short"));
    if (length == 0 || bytes[header] != 4) return fail(std::string("only version 4 keys are supported"));

    // A version 4 fingerprint is the SHA-1 of 0x99, the two-octet length and the packet body.
    GChecksum* sha1 = g_checksum_new(G_CHECKSUM_SHA1);
    const guchar prefix[3] = {0x99, static_cast<guchar>(length >> 8), static_cast<guchar>(length & 0xFF)};
    g_checksum_update(sha1, prefix, sizeof prefix);
    g_checksum_update(sha1, bytes + header, static_cast<gssize>(length));
    // The string belongs to the checksum object, so it is copied before that object is freed.
    std::string fingerprint = g_checksum_get_string(sha1);
    g_checksum_free(sha1);
    for (char& c : fingerprint) c = g_ascii_toupper(c);
    return fingerprint;
}

}  // namespace tovra
