/*
 * Checks the two steps that lead from an armoured key block to a fingerprint: dearmor_public_key
 * decodes and verifies the text, and primary_key_fingerprint reads the first packet of the bytes.
 * The shipped key serves as the good input; other cases are derived from it by small edits, or are
 * short packets written by hand. Both functions return either a value or an error text, and the
 * refusal tests compare that text exactly.
 */
#include "supply/openpgp_key.h"

#include <string>

#include <gtest/gtest.h>

#include "supply/release_key.h"

namespace tovra {
namespace {

// The shipped file must be the key whose fingerprint the code pins; a wrong or damaged
// file would make every update fail its signature check.
TEST(OpenPgpKey, TheShippedKeyHasThePinnedFingerprint) {
    const auto packets = dearmor_public_key(shipped_release_key());
    ASSERT_TRUE(packets) << packets.error();
    const auto fingerprint = primary_key_fingerprint(*packets);
    ASSERT_TRUE(fingerprint) << fingerprint.error();
    EXPECT_EQ(*fingerprint, shipped_release_fingerprint);
}

// The same key packet with a new-format header (tag byte 0xC6, two-octet length).
TEST(OpenPgpKey, NewFormatPacketHeadersGiveTheSameFingerprint) {
    const auto packets = dearmor_public_key(shipped_release_key());
    ASSERT_TRUE(packets);
    ASSERT_EQ(static_cast<unsigned char>((*packets)[0]), 0x99) << "old format, two-octet length";
    // The step through unsigned char matters where char is signed: a byte such as 0x99 would
    // otherwise widen to a huge value and spoil the length.
    const auto byte = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<unsigned char>((*packets)[at])); };
    const std::size_t length = (byte(1) << 8) | byte(2);
    // A two-octet length in the new format can express 192 to 8383 only, so the rewriting below
    // holds just for that range.
    ASSERT_GE(length, 192u);
    ASSERT_LT(length, 8384u);
    std::string rewritten;
    rewritten.push_back(static_cast<char>(0xC6));
    // The new format stores the length less 192, with the high part offset by 192. A length of
    // 1000 gives 808, so the octets are 808 / 256 + 192 = 195 and 808 % 256 = 40; reading back, 3
    // * 256 + 40 + 192 is 1000.
    rewritten.push_back(static_cast<char>(((length - 192) >> 8) + 192));
    rewritten.push_back(static_cast<char>((length - 192) & 0xFF));
    // Skips the old tag byte and its two length octets; the key body and whatever follows stay
    // byte for byte the same.
    rewritten.append(packets->substr(3));
    EXPECT_EQ(primary_key_fingerprint(rewritten).value(), shipped_release_fingerprint);
}

TEST(OpenPgpKey, DamagedArmourIsRefused) {
    const std::string good(shipped_release_key());
    // The body begins after the first blank line. The checksum line is the last one that starts
    // with '=', and its four characters follow that sign.
    const auto body_start = good.find("\n\n") + 2;
    const auto checksum_line = good.rfind("\n=") + 1;
    // Edits a copy, so each case departs from the good block in one place only. An empty
    // replacement deletes characters.
    const auto replaced = [&](std::size_t at, std::size_t count, const std::string& with) {
        std::string out = good;
        out.replace(at, count, with);
        return out;
    };
    // The changed character becomes B if it was A and A otherwise, so it always differs. A lost
    // character also alters the decoded bytes, but the expected error is the one about the base64
    // length, not the checksum.
    const struct {
        const char* name;
        std::string armored;
        std::string error;
    } cases[] = {
        {"a changed character in the body", replaced(body_start + 10, 1, good[body_start + 10] == 'A' ? "B" : "A"),
         "the key block's checksum does not match"},
        {"a changed checksum", replaced(checksum_line + 1, 4, "AAAA"), "the key block's checksum does not match"},
        {"a character that is not base64", replaced(body_start + 10, 1, "!"),
         "the key block holds a character that is not base64"},
        {"a lost character", replaced(body_start + 10, 1, ""), "the key block's base64 is cut short"},
        {"no end line", good.substr(0, good.find("-----END")), "no complete public key block"},
        {"no begin line", good.substr(good.find('\n')), "no complete public key block"},
        {"a signature block instead",
         "-----BEGIN PGP SIGNATURE-----\n\niQ==\n-----END PGP SIGNATURE-----\n", "no complete public key block"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto packets = dearmor_public_key(c.armored);
        ASSERT_FALSE(packets);
        EXPECT_EQ(packets.error(), c.error);
    }
}

TEST(OpenPgpKey, ArmourWithoutChecksumOrWithCarriageReturnsIsRead) {
    const std::string good(shipped_release_key());
    const auto expected = dearmor_public_key(good);
    ASSERT_TRUE(expected);

    std::string no_checksum = good;
    const auto checksum_line = no_checksum.rfind("\n=") + 1;
    // The count covers the line and its line feed: with '=' at 100 and the line feed at 105, 105 +
    // 1 - 100 erases 6 characters.
    no_checksum.erase(checksum_line, no_checksum.find('\n', checksum_line) + 1 - checksum_line);
    EXPECT_EQ(dearmor_public_key(no_checksum).value(), *expected);

    std::string crlf;
    for (char c : good) {
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
    }
    EXPECT_EQ(dearmor_public_key(crlf).value(), *expected);

    std::string with_header = good;
    // Goes directly below the begin line, because armour headers stand before the blank line that
    // opens the body.
    with_header.insert(with_header.find('\n') + 1, "Comment: test\n");
    EXPECT_EQ(dearmor_public_key(with_header).value(), *expected);
}

TEST(OpenPgpKey, OnlyAVersion4PublicKeyHasAFingerprint) {
    // The byte strings pass their length explicitly, as the NUL at the end would be dropped
    // otherwise. In the cut-short case the length octet 0x10 promises 16 bytes while only two
    // follow.
    const struct {
        const char* name;
        std::string packets;
        std::string error;
    } cases[] = {
        {"a signature packet", std::string("\x88\x02\x04\x00", 4), "the first packet is not a public key"},
        {"a version 5 key", std::string("\x98\x02\x05\x00", 4), "only version 4 keys are supported"},
        {"a body shorter than its length", std::string("\x98\x10\x04\x00", 4), "the key packet is cut short"},
        {"not a packet at all", "hello", "not an OpenPGP packet"},
        {"nothing", "", "not an OpenPGP packet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fingerprint = primary_key_fingerprint(c.packets);
        ASSERT_FALSE(fingerprint);
        EXPECT_EQ(fingerprint.error(), c.error);
    }
}

}  // namespace
}  // namespace tovra
