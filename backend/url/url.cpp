/*
 * Puts a parsed URL back into text, as a whole or by component. The parts are stored already
 * percent-encoded, so they are joined as they stand and only the delimiters are added. Whether an
 * optional part is set matters separately from whether it is empty.
 */
#include "url/url.h"

#include <cassert>

#include "url/scheme.h"

namespace tovra::url {

bool Url::is_special() const { return is_special_scheme(scheme); }

bool Url::has_opaque_path() const { return std::holds_alternative<std::string>(path); }

const std::vector<std::string>& Url::path_segments() const {
    // Where assertions are disabled, std::get still throws for an opaque path.
    assert(!has_opaque_path());
    return std::get<std::vector<std::string>>(path);
}

std::string Url::href() const {
    std::string out = protocol();
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += host_with_port();
    }
    // Without this "/." a path starting with an empty segment would read back as a host:
    // "web+demo:/.//not-a-host/" must not become "web+demo://not-a-host/".
    if (!host && !has_opaque_path() && path_segments().size() > 1 && path_segments().front().empty()) {
        out += "/.";
    }
    out += pathname();
    // A query that is set but empty keeps its "?" here, while search() returns nothing for it.
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_with_port() const {
    if (!host) return {};
    std::string out = host->serialize();
    if (port) out += ":" + std::to_string(*port);
    return out;
}

std::string Url::host_text() const { return host ? host->serialize() : std::string(); }

std::string Url::port_text() const { return port ? std::to_string(*port) : std::string(); }

std::string Url::pathname() const {
    if (has_opaque_path()) return std::get<std::string>(path);
    std::string out;
    for (const std::string& segment : path_segments()) {
        out += "/";
        out += segment;
    }
    return out;
}

std::string Url::search() const { return query && !query->empty() ? "?" + *query : std::string(); }

std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : std::string(); }

}  // namespace tovra::url
