/*
 * Converts a domain to its ASCII form, either strictly or as leniently as URLs need. Input is
 * decoded to code points, patched with the newer mappings, handed to ICU as UTF-8 and finally
 * checked for forbidden characters. A lenient ASCII domain skips ICU and is only lower-cased
 * before that last check. The two ICU handles are shared by all calls, and failures come back as
 * English text.
 */
#include "url/idna.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <unicode/uidna.h>

#include "core/text.h"
#include "url/code_points.h"
#include "url/idna_mapping_updates.h"

namespace tovra::url {
namespace {

// Makes unique_ptr release the handle with uidna_close, as ICU requires, instead of delete.
struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using IdnaHandle = std::unique_ptr<UIDNA, IdnaCloser>;

// CheckBidi, CheckJoiners and nontransitional processing in both modes; UseSTD3ASCIIRules
// only when strict. ICU has no switches for CheckHyphens and VerifyDnsLength: it always
// reports those errors, and the lenient mode ignores them (see lenient_ignored_errors).
IdnaHandle open_idna(bool strict) {
    uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                       UIDNA_NONTRANSITIONAL_TO_UNICODE;
    if (strict) options |= UIDNA_USE_STD3_RULES;
    UErrorCode status = U_ZERO_ERROR;
    IdnaHandle idna(uidna_openUTS46(options, &status));
    if (U_FAILURE(status)) return nullptr;
    return idna;
}

// UIDNA objects are immutable once opened, so one of each kind serves every thread.
const UIDNA* idna_for(bool strict) {
    // Both handles are opened on the first call, and C++ makes that initialization safe across
    // threads. A handle that failed to open stays null for the life of the process, so later calls
    // report the same error without retrying.
    static const IdnaHandle lenient = open_idna(false);
    static const IdnaHandle strict_idna = open_idna(true);
    return strict ? strict_idna.get() : lenient.get();
}

// These bits are masked out of ICU's report in lenient mode. An entirely empty result is still
// refused, because domain_to_ascii tests for that itself.
constexpr uint32_t lenient_ignored_errors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                            UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                            UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// Joins the text of every known bit in table order: a label with hyphens at both ends gives "label
// starts with a hyphen, label ends with a hyphen". If no bit is in the table, the fallback text is
// returned.
std::string describe_idna_errors(uint32_t errors) {
    static const std::pair<uint32_t, const char*> names[] = {
        {UIDNA_ERROR_EMPTY_LABEL, "empty label"},
        {UIDNA_ERROR_LABEL_TOO_LONG, "label longer than 63 bytes"},
        {UIDNA_ERROR_DOMAIN_NAME_TOO_LONG, "domain longer than 253 bytes"},
        {UIDNA_ERROR_LEADING_HYPHEN, "label starts with a hyphen"},
        {UIDNA_ERROR_TRAILING_HYPHEN, "label ends with a hyphen"},
        {UIDNA_ERROR_HYPHEN_3_4, "label has hyphens in third and fourth place"},
        {UIDNA_ERROR_LEADING_COMBINING_MARK, "label starts with a combining mark"},
        {UIDNA_ERROR_DISALLOWED, "disallowed code point"},
        {UIDNA_ERROR_PUNYCODE, "invalid Punycode"},
        {UIDNA_ERROR_LABEL_HAS_DOT, "label contains a dot"},
        {UIDNA_ERROR_INVALID_ACE_LABEL, "invalid xn-- label"},
        {UIDNA_ERROR_BIDI, "violates the bidi rule"},
        {UIDNA_ERROR_CONTEXTJ, "misplaced zero width joiner or non-joiner"},
    };
    std::string out;
    for (const auto& [bit, name] : names) {
        if ((errors & bit) == 0) continue;
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out.empty() ? "unknown IDNA error" : out;
}

// Unicode ToASCII with the URL Standard's options; strict sets CheckHyphens,
// UseSTD3ASCIIRules and VerifyDnsLength.
Expected<std::string, std::string> uts46_to_ascii(std::u32string_view domain, bool strict) {
    const UIDNA* idna = idna_for(strict);
    if (!idna) return fail(std::string("the IDNA service of ICU is unavailable"));
    // The updates have to run before ICU, which would otherwise apply its own older mapping to
    // these characters or reject them.
    const std::string input = to_utf8(apply_idna_mapping_updates(domain));
    // ICU takes int32_t lengths. With at most a quarter of that range as input, the buffer size of
    // twice the input plus 64 also fits.
    if (input.size() > static_cast<std::size_t>(INT32_MAX / 4)) return fail(std::string("the domain is too long"));
    // A first guess that spares most names a second call: an 11-byte domain gets 86 bytes.
    std::vector<char> output(input.size() * 2 + 64);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length =
            uidna_nameToASCII_UTF8(idna, input.data(), static_cast<int32_t>(input.size()), output.data(),
                                   static_cast<int32_t>(output.size()), &info, &status);
        // On overflow ICU returns the length it needs, so the second attempt gets exactly that
        // plus one byte for a terminator. A second overflow is reported as a failure.
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            output.resize(static_cast<std::size_t>(length) + 1);
            continue;
        }
        if (U_FAILURE(status)) return fail("ICU could not convert the domain: " + std::string(u_errorName(status)));
        const uint32_t errors = strict ? info.errors : info.errors & ~lenient_ignored_errors;
        if (errors != 0) {
            return fail("the domain is not a valid internationalized name (" + describe_idna_errors(errors) + ")");
        }
        return std::string(output.data(), static_cast<std::size_t>(length));
    }
    return fail(std::string("ICU could not convert the domain"));
}

// True for empty text as well, so an empty lenient domain passes through lower-casing and fails at
// the check for an empty result.
bool is_ascii(std::u32string_view text) {
    for (char32_t c : text) {
        if (c > 0x7F) return false;
    }
    return true;
}

}  // namespace

Expected<std::string, std::string> domain_to_ascii(std::string_view domain_utf8, bool be_strict) {
    const std::u32string domain = to_scalar_values(domain_utf8);
    std::string result;
    if (be_strict) {
        auto strict = uts46_to_ascii(domain, true);
        if (!strict) return strict;
        result = std::move(*strict);
    } else if (is_ascii(domain)) {
        // Browsers accept ASCII labels that fail UTS #46 (invalid Punycode, for one), and the
        // web depends on it; only the checks below apply to them.
        result = text::ascii_lower(to_utf8(domain));
    } else {
        auto lenient = uts46_to_ascii(domain, false);
        if (!lenient) return lenient;
        result = std::move(*lenient);
    }
    if (result.empty()) return fail(std::string("the domain is empty"));
    // Runs on the result and not the input, because mapping can produce forbidden characters: the
    // fullwidth percent sign U+FF05 becomes an ordinary "%". It also covers the ASCII shortcut,
    // which ICU never sees.
    for (char c : result) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
            return fail(std::string("the domain contains a forbidden code point"));
        }
    }
    return result;
}

}  // namespace tovra::url
