#pragma once

// Checking a detached OpenPGP signature with gpgv against one pinned key.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/cancel_flag.h"
#include "core/expected.h"

namespace tovra {

// Succeeds, with the signature's own time, when gpgv accepts `signature` over `signed_file` using only `armored_key`, its
// status vouches for a good signature (see signature_status_problem) and its VALIDSIG status
// names `fingerprint` as the signing key or as its primary key. The keyring
// and gpgv's home live in `scratch`, an existing private folder the caller removes. gpgv is
// stopped when it runs longer than `limit` or once `cancel` is set, and the signature then
// counts as not checked. The error says why, with gpgv's own words where it ran.
Expected<std::chrono::system_clock::time_point, std::string> verify_detached_signature(const std::filesystem::path& signed_file,
                                                      const std::filesystem::path& signature,
                                                      std::string_view armored_key, std::string_view fingerprint,
                                                      const std::filesystem::path& scratch,
                                                      std::chrono::seconds limit, const CancelFlag* cancel);

// Why gpgv's --status-fd output does not vouch for a good signature, or nothing when it does.
// gpgv exits 0 for a signature by a revoked or expired key, so its exit code is not enough:
// a GOODSIG and a VALIDSIG line are both required, and any line that flags the signature or
// its key (bad, unverifiable, expired, revoked) refuses it.
std::optional<std::string> signature_status_problem(std::string_view status);

// Whether gpgv's --status-fd output carries a VALIDSIG line for `fingerprint`.
bool status_has_valid_signature_by(std::string_view status, std::string_view fingerprint);

// When the signature of the VALIDSIG line for `fingerprint` says it was made (its seconds
// since 1970), or nothing without one.
std::optional<std::chrono::system_clock::time_point> valid_signature_time(std::string_view status,
                                                                          std::string_view fingerprint);

}  // namespace tovra
