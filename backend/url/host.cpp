/*
 * Turns the host part of a URL into a typed Host and back into text. Brackets select IPv6 first;
 * after that an opaque host is only checked and percent-encoded, while any other is decoded,
 * converted to an ASCII domain and possibly read as IPv4. The kind tells which of the value fields
 * holds the result.
 */
#include "url/host.h"

#include "url/code_points.h"
#include "url/idna.h"
#include "url/ipv4.h"
#include "url/percent_encoding.h"

namespace tovra::url {
namespace {

Expected<Host, std::string> parse_opaque_host(std::u32string_view input) {
    for (char32_t c : input) {
        if (is_forbidden_host_code_point(c)) return fail(std::string("the host contains a forbidden code point"));
    }
    Host host;
    host.name = percent_encode(input, EncodeSet::c0_control);
    // Empty input is accepted here, unlike on the domain path, where domain_to_ascii refuses it.
    host.kind = host.name.empty() ? Host::Kind::empty : Host::Kind::opaque;
    return host;
}

}  // namespace

std::string Host::serialize() const {
    switch (kind) {
    case Kind::ipv4:
        return serialize_ipv4(ipv4);
    case Kind::ipv6:
        return "[" + serialize_ipv6(ipv6) + "]";
    case Kind::domain:
    case Kind::opaque:
        return name;
    case Kind::empty:
        break;
    }
    return {};
}

Expected<Host, std::string> parse_host(std::u32string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == U'[') {
        if (input.back() != U']' || input.size() < 2) {
            return fail(std::string("the IPv6 address is missing its closing \"]\""));
        }
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return fail(std::move(address.error()));
        Host host;
        host.kind = Host::Kind::ipv6;
        host.ipv6 = *address;
        return host;
    }
    if (is_opaque) return parse_opaque_host(input);

    // Decoding comes before the domain checks, so "ex%61mple.com" is treated as "example.com" and
    // an escaped forbidden character is still caught.
    const std::string domain = utf8_decode_without_bom(percent_decode(to_utf8(input)));
    auto ascii_domain = domain_to_ascii(domain, false);
    if (!ascii_domain) return fail(std::move(ascii_domain.error()));

    Host host;
    // From here there is no way back to a domain: if parse_ipv4 refuses the text, the whole host
    // fails.
    if (ends_in_a_number(*ascii_domain)) {
        auto address = parse_ipv4(*ascii_domain);
        if (!address) return fail(std::move(address.error()));
        host.kind = Host::Kind::ipv4;
        host.ipv4 = *address;
        return host;
    }
    host.kind = Host::Kind::domain;
    host.name = std::move(*ascii_domain);
    return host;
}

}  // namespace tovra::url
