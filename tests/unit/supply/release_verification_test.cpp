/*
 * Checks how the status lines of gpgv are judged. One function asks whether a VALIDSIG line names
 * the pinned key, the other whether the status as a whole reports a good signature with nothing
 * against it. They answer different questions: the second takes no fingerprint, so it cannot tell
 * whose signature it was. The status texts are written out in the tables, so no gpgv process runs.
 */
#include "supply/release_verification.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tovra {
namespace {

// The last 16 digits are the key id that the GOODSIG lines below carry. Such a line alone is not
// enough, because only VALIDSIG gives the full fingerprint.
constexpr const char* pinned = "AC0CBBE6848D6A873464AF4E57CF65933B5A7581";
constexpr const char* other = "1111111111111111111111111111111111111111";

// In a VALIDSIG line the first field is the fingerprint of the signing key and the last that of
// its primary key. A match in either passes, which admits subkeys. Fields are compared whole and
// without regard to case, so the pinned digits with 00 appended do not match.
TEST(ValidSignatureStatus, NamesThePinnedKeyAsSignerOrPrimary) {
    const struct {
        const char* name;
        std::string status;
        bool expected;
    } cases[] = {
        {"signed by the pinned key itself",
         "[GNUPG:] NEWSIG\n[GNUPG:] GOODSIG 57CF65933B5A7581 name\n[GNUPG:] VALIDSIG " + std::string(pinned) +
             " 2026-10-26 1790000000 0 4 0 1 10 00 " + pinned + "\n",
         true},
        {"signed by a subkey of the pinned key",
         "[GNUPG:] VALIDSIG " + std::string(other) + " 2026-10-26 1790000000 0 4 0 1 10 00 " + pinned + "\n", true},
        {"older gpg without the primary field", "[GNUPG:] VALIDSIG " + std::string(pinned) + " 2026-10-26 1790000000\n",
         true},
        {"lower-case hex", "[GNUPG:] VALIDSIG ac0cbbe6848d6a873464af4e57cf65933b5a7581 x\r\n", true},
        {"valid, but by another key",
         "[GNUPG:] VALIDSIG " + std::string(other) + " 2026-10-26 1790000000 0 4 0 1 10 00 " + other + "\n", false},
        {"only a good signature line", "[GNUPG:] GOODSIG 57CF65933B5A7581 name\n", false},
        {"the fingerprint in another status", "[GNUPG:] ERRSIG " + std::string(pinned) + " 1 10 00 1790000000 9\n",
         false},
        {"not a status line", "gpgv: VALIDSIG " + std::string(pinned) + "\n", false},
        {"a longer fingerprint that starts with ours", "[GNUPG:] VALIDSIG " + std::string(pinned) + "00 x\n", false},
        {"nothing", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(status_has_valid_signature_by(c.status, pinned), c.expected);
    }
}

// gpgv exits 0 for a revoked or expired key, so only its status can tell.
TEST(ValidSignatureStatus, OnlyAGoodSignatureThatIsNeitherRevokedNorExpiredPasses) {
    // Passing takes both this line and the good one below; the table leaves out each in turn and
    // expects "no good signature".
    const std::string valid = "[GNUPG:] VALIDSIG " + std::string(pinned) + " 2026-10-26 1790000000 0 4 0 22 8 00 " +
                              pinned + "\n";
    const std::string good = "[GNUPG:] GOODSIG 57CF65933B5A7581 name\n";
    const struct {
        const char* name;
        std::string status;
        // Empty when the status must pass. Otherwise the keyword that the message has to contain,
        // which for a flagged status is the flag itself and not the general "no good signature".
        std::optional<std::string> problem;  // a part of it
    } cases[] = {
        {"good and valid", "[GNUPG:] NEWSIG\n" + good + valid, std::nullopt},
        {"good and valid, CRLF", "[GNUPG:] GOODSIG 57CF65933B5A7581 name\r\n" + valid, std::nullopt},
        {"revoked key", "[GNUPG:] REVKEYSIG 57CF65933B5A7581 name\n" + valid, "REVKEYSIG"},
        {"expired key", "[GNUPG:] KEYEXPIRED 1577923200\n[GNUPG:] EXPKEYSIG 57CF65933B5A7581 name\n" + valid,
         "KEYEXPIRED"},
        {"expired signature", "[GNUPG:] EXPSIG 57CF65933B5A7581 name\n" + valid, "EXPSIG"},
        {"a revoked key beside a good signature", good + "[GNUPG:] KEYREVOKED\n" + valid, "KEYREVOKED"},
        {"a second, bad signature", good + valid + "[GNUPG:] NEWSIG\n[GNUPG:] BADSIG 1111111111111111 x\n", "BADSIG"},
        {"an unknown key", "[GNUPG:] ERRSIG 1111111111111111 22 8 00 1790000000 9 -\n[GNUPG:] NO_PUBKEY 1\n",
         "ERRSIG"},
        {"valid without good", valid, "no good signature"},
        {"good without valid", good, "no good signature"},
        {"a flag outside a status line passes unseen", "gpgv: REVKEYSIG\n" + good + valid, std::nullopt},
        {"nothing", "", "no good signature"},
    };
    // A flag counts wherever it stands: before the valid line, after a good one, or in a second
    // signature that follows a complete first one. Text without the [GNUPG:] prefix is not a
    // status line and is ignored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto problem = signature_status_problem(c.status);
        if (!c.problem) {
            // The message is evaluated only if the comparison fails, and in that case problem
            // holds a text to print.
            EXPECT_EQ(problem, std::nullopt) << *problem;
        } else {
            // Ends the test when no problem was reported, since the next line dereferences it.
            ASSERT_TRUE(problem);
            EXPECT_NE(problem->find(*c.problem), std::string::npos) << *problem;
        }
    }
}

}  // namespace
}  // namespace tovra
