/*
 * Checks a detached signature by running gpgv and reading the status lines it writes.
 * verify_detached_signature unpacks the key into a keyring in the scratch folder, runs gpgv under
 * a time limit, and then asks three things of its output: whether a line reports a problem,
 * whether a valid signature carries the expected fingerprint, and when that signature was made.
 * The helpers for these questions work on the status text alone and share one line parser. Success
 * yields the signing time; a failed step yields an error text.
 */
#include "supply/release_verification.h"

#include <glib.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "core/text.h"
#include "supply/openpgp_key.h"
#include "supply/tool_runner.h"
#include "platform/limited_run.h"

namespace tovra {
namespace {

// Splits at spaces and drops empty fields, so a double space does not shift the ones after it. The
// views point into the text behind `line`, which must outlive them.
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

// Calls `each` with the fields of every "[GNUPG:]" line, the keyword first.
template <class Each>
void for_each_status_line(std::string_view status, Each each) {
    while (!status.empty()) {
        const std::size_t end = status.find('\n');
        std::string_view line = status.substr(0, end);
        status = end == std::string_view::npos ? std::string_view() : status.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        auto parts = fields(line);
        // A line with the mark but no keyword is skipped too, so the callbacks can read parts[0]
        // without a check.
        if (parts.size() < 2 || parts[0] != "[GNUPG:]") continue;
        parts.erase(parts.begin());
        each(parts);
    }
}

bool same_fingerprint(std::string_view a, std::string_view b) {
    // An empty fingerprint matches nothing, not even another empty one, so a missing expected
    // value cannot accept a signature.
    return !a.empty() && text::ascii_lower(a) == text::ascii_lower(b);
}

}  // namespace

std::optional<std::string> signature_status_problem(std::string_view status) {
    // gpgv's words for a signature it does not vouch for; each replaces GOODSIG, or comes
    // beside it for the key that made it.
    static constexpr std::pair<std::string_view, std::string_view> flags[] = {
        {"BADSIG", "the signature is bad"},
        {"ERRSIG", "the signature cannot be checked"},
        {"EXPSIG", "the signature has expired"},
        {"EXPKEYSIG", "the signing key has expired"},
        {"REVKEYSIG", "the signing key has been revoked"},
        {"KEYEXPIRED", "the signing key has expired"},
        {"KEYREVOKED", "the signing key has been revoked"},
        {"NO_PUBKEY", "the signing key is unknown"},
    };
    std::optional<std::string> problem;
    bool good = false;
    bool valid = false;
    for_each_status_line(status, [&](const std::vector<std::string_view>& parts) {
        good = good || parts[0] == "GOODSIG";
        valid = valid || parts[0] == "VALIDSIG";
        for (const auto& [keyword, meaning] : flags) {
            // The first problem reported is the one named. It outweighs GOODSIG and VALIDSIG
            // wherever they stand: one good signature beside one by an unknown key is still a
            // problem.
            if (parts[0] == keyword && !problem) problem = std::string(meaning) + " (" + std::string(keyword) + ")";
        }
    });
    if (problem) return problem;
    // Silence is not success: an empty status text ends here, since both keywords must have been
    // seen.
    if (!good || !valid) return std::string("gpgv reported no good signature");
    return std::nullopt;
}

namespace {

// The VALIDSIG lines by `fingerprint`, as the signer or as its primary key.
template <class Seen>
void for_each_valid_signature_by(std::string_view status, std::string_view fingerprint, Seen seen) {
    for_each_status_line(status, [&](const std::vector<std::string_view>& parts) {
        // VALIDSIG <fpr> <date> <stamp> <expiry> <version> <reserved> <algo> <hash> <class>
        // <primary-fpr>; the last is absent from old gpg versions.
        if (parts[0] != "VALIDSIG" || parts.size() < 2) return;
        // When a subkey signs, parts[1] is the subkey's fingerprint and parts[10] its primary
        // key's, so either may match. The size check keeps the read in range on shorter lines.
        if (same_fingerprint(parts[1], fingerprint) || (parts.size() >= 11 && same_fingerprint(parts[10], fingerprint))) {
            seen(parts);
        }
    });
}

}  // namespace

bool status_has_valid_signature_by(std::string_view status, std::string_view fingerprint) {
    bool found = false;
    for_each_valid_signature_by(status, fingerprint, [&](const std::vector<std::string_view>&) { found = true; });
    return found;
}

std::optional<std::chrono::system_clock::time_point> valid_signature_time(std::string_view status,
                                                                          std::string_view fingerprint) {
    std::optional<std::chrono::system_clock::time_point> time;
    for_each_valid_signature_by(status, fingerprint, [&](const std::vector<std::string_view>& parts) {
        // <stamp> is seconds since 1970; gpg writes an ISO 8601 form instead when asked to, which
        // gpgv is not.
        if (parts.size() < 4 || time) return;
        std::int64_t seconds = 0;
        const auto [end, error] = std::from_chars(parts[3].data(), parts[3].data() + parts[3].size(), seconds);
        // The whole field must be a number: an ISO form such as "20261026T120000" stops at the T
        // and is refused, rather than read as 20261026 seconds.
        if (error != std::errc{} || end != parts[3].data() + parts[3].size() || seconds < 0) return;
        time = std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
    });
    return time;
}

// `scratch` must be an existing folder that can be written: it receives the keyring and serves as
// gpgv's home. The keyring file is overwritten if present and is not removed here.
Expected<std::chrono::system_clock::time_point, std::string> verify_detached_signature(const std::filesystem::path& signed_file,
                                                      const std::filesystem::path& signature,
                                                      std::string_view armored_key, std::string_view fingerprint,
                                                      const std::filesystem::path& scratch,
                                                      std::chrono::seconds limit, const CancelFlag* cancel) {
    auto key = dearmor_public_key(armored_key);
    if (!key) return fail("the release key: " + key.error());
    const auto keyring = scratch / "release-key.gpg";
    {
        std::ofstream out(keyring, std::ios::binary | std::ios::trunc);
        out.write(key->data(), static_cast<std::streamsize>(key->size()));
        // Closing before the check brings out errors that appear when buffered data is written,
        // such as a full disk, and gpgv then finds the complete file.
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
    // Status lines arrive on stdout through --status-fd 1, while gpgv's messages for people go to
    // stderr; the code below decides by the first and quotes the second.
    auto output = run_with_time_limit(gpgv, limit, cancel);
    if (!output) {
        return fail(output.error().started ? "gpgv was stopped: " + output.error().text
                                           : "gpgv cannot be started: " + output.error().text);
    }
    const std::string said = text::decode_utf8_lossy(output->stderr_bytes);
    // A zero exit code is required but not enough: the status text must still pass the checks
    // below.
    if (output->exit_code != 0) return fail("gpgv rejected the signature: " + said);
    if (auto problem = signature_status_problem(output->stdout_bytes)) {
        return fail("gpgv rejected the signature: " + *problem + ": " + said);
    }
    // gpgv accepts a signature by whichever key the keyring holds. This step ties it to the given
    // fingerprint, so a different key in `armored_key` is refused.
    if (!status_has_valid_signature_by(output->stdout_bytes, fingerprint)) {
        return fail("the signature is not by the key " + std::string(fingerprint) + ": " + said);
    }
    const auto signed_at = valid_signature_time(output->stdout_bytes, fingerprint);
    if (!signed_at) return fail("gpgv gave no time for the signature: " + said);
    return *signed_at;
}

}  // namespace tovra
