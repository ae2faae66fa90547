/*
 * Looks schemes up in one fixed table by exact comparison, so the name must already be in lower
 * case.
 */
#include "url/scheme.h"

namespace tovra::url {
namespace {

struct SpecialScheme {
    std::string_view name;
    std::optional<std::uint16_t> port;
};

constexpr SpecialScheme special_schemes[] = {
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

// The result points into the static table, so it stays valid; null means the scheme is not
// special.
const SpecialScheme* find(std::string_view scheme) {
    for (const auto& s : special_schemes) {
        if (s.name == scheme) return &s;
    }
    return nullptr;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) { return find(scheme) != nullptr; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    const SpecialScheme* s = find(scheme);
    // "file" and unknown schemes both give no port.
    return s ? s->port : std::nullopt;
}

}  // namespace tovra::url
