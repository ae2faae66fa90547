/*
 * Checks that status_has_valid_signature_by accepts gpg status text only when a VALIDSIG line
 * names the pinned fingerprint. Each case is a whole status output with the answer expected for
 * it.
 */
#include "engine/update/release_verification.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

constexpr const char* pinned = "AC0CBBE6848D6A873464AF4E57CF65933B5A7581";
// As long as the pinned one, so only the digits tell them apart.
constexpr const char* other = "1111111111111111111111111111111111111111";

// The first field after VALIDSIG is the key that signed and the last its primary key; a match on
// either is enough. The line must start with "[GNUPG:] ", and fingerprints are compared whole, so
// 42 digits that begin with the pinned 40 do not match.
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
        // The fingerprint is passed in upper case, so the lower-case row passes only if case is
        // ignored.
        EXPECT_EQ(status_has_valid_signature_by(c.status, pinned), c.expected);
    }
}

}  // namespace
}  // namespace tovra
