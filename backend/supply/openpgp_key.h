#pragma once

// Just enough OpenPGP to hand a public key to gpgv and to know which key it is.

#include <string>
#include <string_view>

#include "core/expected.h"

namespace tovra {

// The binary packets of an ASCII-armoured public key block (RFC 4880, section 6), with its
// CRC-24 checked when present; gpgv reads the result as a keyring file.
Expected<std::string, std::string> dearmor_public_key(std::string_view armored);

// The upper-case hex fingerprint of the first packet, which must be a version 4 public key.
Expected<std::string, std::string> primary_key_fingerprint(std::string_view packets);

}  // namespace tovra
