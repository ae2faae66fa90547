/*
 * Decides whether a file carries a detached signature by one given key. The armored key becomes a
 * keyring file in the scratch folder, gpgv checks the signature against that keyring alone, and
 * its machine-readable status lines are then searched for the expected fingerprint. Both the exit
 * code and the fingerprint must agree, and each failure comes back as text.
 */
#include "engine/update/release_verification.h"

#include <glib.h>

#include <fstream>
#include <vector>

#include "core/text.h"
#include "engine/update/openpgp_key.h"
#include "engine/tool_runner.h"

namespace tovra {
namespace {

// Runs of spaces give no empty fields, so "a  b" yields "a" and "b" and positions stay countable.
// The views point into `line`.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    while (!line.empty()) {
        const std::size_t space = line.find(' ');
        if (space != 0) out.push_back(line.substr(0, space));
        if (space == std::string_view::npos) break;
        line.remove_prefix(space + 1);
    }
    return out;
}

// The empty test keeps an empty expected fingerprint from matching anything.
bool same_fingerprint(std::string_view a, std::string_view b) {
    return !a.empty() && text::ascii_lower(a) == text::ascii_lower(b);
}

}  // namespace

bool status_has_valid_signature_by(std::string_view status, std::string_view fingerprint) {
    while (!status.empty()) {
        const std::size_t end = status.find('\n');
        std::string_view line = status.substr(0, end);
        status = end == std::string_view::npos ? std::string_view() : status.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // [GNUPG:] VALIDSIG <fpr> <date> <stamp> <expiry> <version> <reserved> <algo> <hash>
        //                   <class> <primary-fpr>; the last is absent from old gpg versions.
        const auto parts = fields(line);
        if (parts.size() < 3 || parts[0] != "[GNUPG:]" || parts[1] != "VALIDSIG") continue;
        if (same_fingerprint(parts[2], fingerprint)) return true;
        // Counting from 0, the primary key's fingerprint is field 11, hence at least 12 fields. It
        // lets a signature made by a subkey match its primary key.
        if (parts.size() >= 12 && same_fingerprint(parts[11], fingerprint)) return true;
    }
    return false;
}

Expected<Done, std::string> verify_detached_signature(const std::filesystem::path& signed_file,
                                                      const std::filesystem::path& signature,
                                                      std::string_view armored_key, std::string_view fingerprint,
                                                      const std::filesystem::path& scratch) {
    auto key = dearmor_public_key(armored_key);
    if (!key) return fail("the release key: " + key.error());
    const auto keyring = scratch / "release-key.gpg";
    {
        std::ofstream out(keyring, std::ios::binary | std::ios::trunc);
        out.write(key->data(), static_cast<std::streamsize>(key->size()));
        // Closed before the test so that a failed flush shows in the stream's state, and so that
        // gpgv reads a complete file.
        out.close();
        if (!out) return fail("cannot write " + keyring.string());
    }

    gchar* found = g_find_program_in_path("gpgv");
    if (found == nullptr) return fail(std::string("gpgv is not installed"));
    EngineCommand gpgv{found, {}, std::nullopt, {}};
    g_free(found);
    // A private home keeps the user's own keys and settings out of the decision.
    gpgv.arguments = {"--homedir", scratch.string(), "--keyring", keyring.string(), "--status-fd", "1",
                      signature.string(), signed_file.string()};
    auto output = run_to_completion(gpgv);
    if (!output) return fail("gpgv cannot be started: " + output.error());
    const std::string said = text::decode_utf8_lossy(output->stderr_bytes);
    // A run without an exit code compares unequal to 0 and is refused as well.
    if (output->exit_code != 0) return fail("gpgv rejected the signature: " + said);
    // Exit code 0 speaks only for some key in the keyring; this ties the signature to the expected
    // one.
    if (!status_has_valid_signature_by(output->stdout_bytes, fingerprint)) {
        return fail("the signature is not by the key " + std::string(fingerprint) + ": " + said);
    }
    return Done{};
}

}  // namespace tovra
